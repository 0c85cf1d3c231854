// The machine's thermal state from a made-up thermal zone folder, and its power-saving mode from a
// stand-in power-profiles daemon on a private system bus.
#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "platform/power/DeviceConditions.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

struct FakeTrip {
    const char* type;
    long long temp;
};

// A trip's position in the vector becomes the number in both of its file names, which is what
// pairs a type with its temperature. Each stream is a temporary that closes at the end of its
// statement, so the files are complete on return.
void writeZone(const std::filesystem::path& root, int index, long long temp, std::vector<FakeTrip> trips) {
    const auto zone = root / ("thermal_zone" + std::to_string(index));
    std::filesystem::create_directories(zone);
    std::ofstream(zone / "temp") << temp << "\n";
    for (size_t i = 0; i < trips.size(); ++i) {
        std::ofstream(zone / ("trip_point_" + std::to_string(i) + "_type")) << trips[i].type << "\n";
        std::ofstream(zone / ("trip_point_" + std::to_string(i) + "_temp")) << trips[i].temp << "\n";
    }
}

TEST(DeviceConditions, ThermalStateIsTheWorstTripReached) {
    struct Case {
        const char* name;
        std::vector<std::pair<long long, std::vector<FakeTrip>>> zones;
        DeviceThermalState expected;
    };
    const std::vector<FakeTrip> laptop{{"active", 50000}, {"passive", 80000}, {"hot", 95000}, {"critical", 105000}};
    // A trip counts as reached at its exact temperature: 80000 against passive 80000 gives
    // serious. At 96000 active, passive and hot are all reached and the worst, hot, decides.
    const Case cases[] = {
        {"no zones", {}, DeviceThermalState::nominal},
        {"zone without trips", {{90000, {}}}, DeviceThermalState::nominal},
        {"only an active trip reached", {{60000, laptop}}, DeviceThermalState::nominal},
        {"passive reached", {{80000, laptop}}, DeviceThermalState::serious},
        {"hot reached", {{96000, laptop}}, DeviceThermalState::critical},
        {"critical alone", {{110000, {{"critical", 105000}}}}, DeviceThermalState::critical},
        {"the worst zone counts", {{30000, laptop}, {85000, laptop}}, DeviceThermalState::serious},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const auto root = home / "thermal";
        std::filesystem::create_directories(root);
        for (size_t i = 0; i < c.zones.size(); ++i) writeZone(root, int(i), c.zones[i].first, c.zones[i].second);
        // Other entries of the folder are not zones.
        std::filesystem::create_directories(root / "cooling_device0");
        EXPECT_EQ(LinuxDeviceConditions(root, std::string("unix:path=/nonexistent/velkora-bus")).thermalState(),
                  c.expected);
    }
    // A missing folder reads as nominal, just like one without zones.
    EXPECT_EQ(LinuxDeviceConditions("/nonexistent/thermal").thermalState(), DeviceThermalState::nominal);
}

// A power-profiles daemon that owns `name` and answers its "ActiveProfile" until it is destroyed.
class StandInPowerProfiles {
public:
    // The object is registered before the thread starts; from then until the join only that thread
    // uses the connection, which sd-bus does not allow two threads to share at once.
    StandInPowerProfiles(const PrivateBus& bus, const char* name, const char* path, std::string profile)
        : profile_(std::move(profile)) {
        bus_ = bus.connect(name);
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("ActiveProfile", "s", &StandInPowerProfiles::readProfile, 0, 0),
            SD_BUS_VTABLE_END};
        // The bus name doubles as the interface name, and `this` comes back to readProfile as its
        // `self`.
        EXPECT_GE(sd_bus_add_object_vtable(bus_, nullptr, path, name, vtable, this), 0);
        serving_ = std::thread([this] {
            while (!stop_) {
                // One call handles at most one message, so the queue is drained before waiting.
                while (sd_bus_process(bus_, nullptr) > 0) {
                }
                // The timeout is in microseconds: the loop looks at stop_ again after at most
                // about 50 ms without traffic.
                sd_bus_wait(bus_, 50'000);
            }
        });
    }
    ~StandInPowerProfiles() {
        stop_ = true;
        serving_.join();
        sd_bus_flush_close_unref(bus_);
    }

private:
    static int readProfile(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                           sd_bus_error*) {
        return sd_bus_message_append(reply, "s", static_cast<StandInPowerProfiles*>(self)->profile_.c_str());
    }

    std::string profile_;
    sd_bus* bus_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread serving_;
};

// One `conditions` object is asked throughout while daemons come and go, so an answer kept from
// the first call would fail the later checks.
TEST(DeviceConditions, PowerSaverProfileIsLowPowerMode) {
    TempHome home;
    PrivateBus bus(home / "bus", PrivateBus::Type::system);
    ASSERT_TRUE(bus.up()) << "dbus-daemon did not start";
    LinuxDeviceConditions conditions(home / "thermal", bus.address(), 2s);
    EXPECT_FALSE(conditions.lowPowerMode()) << "no daemon";
    {
        StandInPowerProfiles daemon(bus, "org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles",
                                    "power-saver");
        EXPECT_TRUE(conditions.lowPowerMode());
    }
    {
        StandInPowerProfiles daemon(bus, "net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "power-saver");
        EXPECT_TRUE(conditions.lowPowerMode()) << "the older name";
    }
    {
        StandInPowerProfiles daemon(bus, "org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles",
                                    "balanced");
        EXPECT_FALSE(conditions.lowPowerMode());
    }
    EXPECT_FALSE(LinuxDeviceConditions(home / "thermal", std::string("unix:path=/nonexistent/velkora-bus")).lowPowerMode());
}

}  // namespace
}  // namespace velkora::testing
