#include "platform/linux/net/NetworkManagerMetered.h"

#include <systemd/sd-bus.h>



namespace velkora {
namespace {

struct BusRef {
    sd_bus* bus = nullptr;
    ~BusRef() { sd_bus_flush_close_unref(bus); }
};

int openBus(const std::optional<std::string>& address, sd_bus** out) {
    if (!address) return sd_bus_open_system(out);
    sd_bus* bus = nullptr;
    int r = sd_bus_new(&bus);
    if (r < 0) return r;
    if ((r = sd_bus_set_address(bus, address->c_str())) < 0 || (r = sd_bus_set_bus_client(bus, 1)) < 0 ||
        (r = sd_bus_start(bus)) < 0) {
        sd_bus_unref(bus);
        return r;
    }
    *out = bus;
    return 0;
}

}  // namespace

NetworkManagerMetered::NetworkManagerMetered(std::optional<std::string> busAddress, std::chrono::milliseconds timeout)
    : busAddress_(std::move(busAddress)), timeout_(timeout) {}

MeteredState NetworkManagerMetered::metered() {
    BusRef ref;
    if (openBus(busAddress_, &ref.bus) < 0) return MeteredState::unknown;
    sd_bus_set_method_call_timeout(ref.bus, uint64_t(timeout_.count()) * 1000);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    uint32_t value = 0;
    int r = sd_bus_get_property_trivial(ref.bus, "org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                                        "org.freedesktop.NetworkManager", "Metered", &error, 'u', &value);
    sd_bus_error_free(&error);
    if (r < 0) return MeteredState::unknown;
    // NMMetered: 0 unknown, 1 yes, 2 no, 3 guess-yes, 4 guess-no.
    switch (value) {
        case 1: return MeteredState::yes;
        case 2: return MeteredState::no;
        case 3: return MeteredState::guessYes;
        case 4: return MeteredState::guessNo;
        default: return MeteredState::unknown;
    }
}

MeteredStatusReader& systemMeteredStatus() {
    static NetworkManagerMetered reader;
    return reader;
}

}  // namespace velkora
