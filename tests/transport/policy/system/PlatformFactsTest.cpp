/*
 * Checks the facts read from Linux about interfaces, routes, metering and published services.
 * Interface types come from a made-up sysfs tree, metering from a helper process on a private
 * D-Bus, and routes and service resolution from probe programs run in fresh network namespaces,
 * whose printed text is compared. The loopback test reads the running machine instead. The
 * namespace tests need the right to run unshare, and the route tests also need the ip tool.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/network/InterfaceNames.h"
#include "platform/linux/net/LinuxNetworkInterfaces.h"
#include "platform/linux/net/NetworkManagerMetered.h"
#include "support/ChildProcess.h"
#include "support/FakeNetworkInterfaces.h"
#include "support/PrivateBus.h"
#include "transport/policy/NetworkCost.h"

namespace velkora {
namespace {

namespace fs = std::filesystem;

// A directory that lives as long as the object. mkdtemp overwrites the six X's in place, so the
// pattern has to be a writable string.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "velkora-facts-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    // remove_all deletes symbolic links without following them. That matters here, as one test
    // links back to the root of this very tree.
    ~TempDir() { fs::remove_all(path); }
};

// Creates missing parent directories, so a device comes into being with its first file. The
// temporary stream is closed at the end of its statement, so the text can be read once this
// returns.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// The number in "type" is not enough to tell interfaces apart: eth0, wlan0, wwan0, br0 and
// thunderbolt0 all carry 1 and differ in the entries beside it.
TEST(LinuxNetworkInterfaces, TypesAndCableFromSysClassNet) {
    TempDir sys;
    auto dev = [&](const std::string& name, int type) { write(sys.path / name / "type", std::to_string(type) + "\n"); };
    dev("eth0", 1);
    fs::create_directories(sys.path / "eth0" / "device");
    dev("wlan0", 1);
    fs::create_directories(sys.path / "wlan0" / "device");
    fs::create_directories(sys.path / "wlan0" / "wireless");
    dev("wlp2s0", 1);
    fs::create_directories(sys.path / "wlp2s0" / "device");
    // The link's presence is the mark of a radio; its target is just the tree's root. wlp2s0 has
    // no "wireless" directory, so this entry alone separates it from eth0.
    fs::create_directory_symlink(sys.path, sys.path / "wlp2s0" / "phy80211");
    dev("wwan0", 1);
    // wwan0 gets no device directory, which leaves the DEVTYPE line to identify it.
    write(sys.path / "wwan0" / "uevent", "INTERFACE=wwan0\nDEVTYPE=wwan\n");
    dev("lo", 772);
    dev("br0", 1);
    fs::create_directories(sys.path / "br0" / "bridge");
    dev("tailscale0", 65534);
    dev("thunderbolt0", 1);
    fs::create_directories(sys.path / "drivers" / "thunderbolt-net");
    fs::create_directories(sys.path / "thunderbolt0" / "device");
    // The driver directory is empty, so the name the link leads to is all there is to recognise
    // the cable by.
    fs::create_directory_symlink(sys.path / "drivers" / "thunderbolt-net", sys.path / "thunderbolt0" / "device" / "driver");

    LinuxNetworkInterfaces facts(sys.path);
    struct Row {
        const char* name;
        InterfaceType type;
        bool cable;
    };
    // A name without a directory, and names that contain a path, give "other" and no cable instead
    // of an error.
    const Row rows[] = {
        {"eth0", InterfaceType::wiredEthernet, false}, {"wlan0", InterfaceType::wifi, false},
        {"wlp2s0", InterfaceType::wifi, false},
        {"wwan0", InterfaceType::cellular, false},     {"lo", InterfaceType::loopback, false},
        {"br0", InterfaceType::other, false},          {"tailscale0", InterfaceType::other, false},
        {"thunderbolt0", InterfaceType::wiredEthernet, true}, {"missing0", InterfaceType::other, false},
        {"..", InterfaceType::other, false},           {"../eth0", InterfaceType::other, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(facts.type(r.name), r.type) << r.name;
        EXPECT_EQ(facts.isHostToHostCable(r.name), r.cable) << r.name;
    }
}

// A bridge is a host-to-host cable when its one to eight ports, each named with letters and digits
// alone, are all IP-over-Thunderbolt ports.
TEST(LinuxNetworkInterfaces, BridgesOfThunderboltPortsAreHostToHostCables) {
    TempDir sys;
    fs::create_directories(sys.path / "drivers" / "thunderbolt-net");
    fs::create_directories(sys.path / "drivers" / "e1000e");
    auto port = [&](const std::string& name, const char* driver) {
        fs::create_directories(sys.path / name / "device");
        fs::create_directory_symlink(sys.path / "drivers" / driver, sys.path / name / "device" / "driver");
    };
    // Nine ports, one more than a bridge may have: bridge2 takes all nine and fails, bridge3 takes
    // the first eight and passes.
    for (int i = 0; i < 9; ++i) port("thunderbolt" + std::to_string(i), "thunderbolt-net");
    // tb-0 is a cable in its own right, yet its hyphen disqualifies bridge4, which contains it.
    port("tb-0", "thunderbolt-net");
    port("eth0", "e1000e");
    // "brif" is created along with the first member, so bridge5, with none, has no such directory.
    // Links may point at ports that were not built, as with the second member of bridge6.
    auto bridge = [&](const std::string& name, std::vector<std::string> members) {
        fs::create_directories(sys.path / name / "bridge");
        for (const auto& member : members) {
            fs::create_directories(sys.path / name / "brif");
            fs::create_directory_symlink(sys.path / member, sys.path / name / "brif" / member);
        }
    };
    std::vector<std::string> nine;
    for (int i = 0; i < 9; ++i) nine.push_back("thunderbolt" + std::to_string(i));
    bridge("bridge0", {"thunderbolt0", "thunderbolt1"});
    bridge("bridge1", {"thunderbolt0", "eth0"});
    bridge("bridge2", nine);
    bridge("bridge3", std::vector<std::string>(nine.begin(), nine.end() - 1));
    bridge("bridge4", {"tb-0"});
    bridge("bridge5", {});
    // Same kind of port as in bridge0, but the expected answer is false: the bridge's own name
    // counts as well as its members.
    bridge("br0", {"thunderbolt0"});
    bridge("bridge6", {"thunderbolt0", "thunderbolt12345"});  // a member name of 16 characters

    LinuxNetworkInterfaces facts(sys.path);
    struct Row {
        const char* name;
        bool cable;
    };
    const Row rows[] = {
        {"bridge0", true},  {"bridge1", false}, {"bridge2", false}, {"bridge3", true}, {"bridge4", false},
        {"bridge5", false}, {"br0", false},     {"bridge6", false}, {"tb-0", true},    {"bridge9", false},
    };
    for (const auto& r : rows) EXPECT_EQ(facts.isHostToHostCable(r.name), r.cable) << r.name;
}

TEST(LinuxNetworkInterfaces, AddressListHoldsTheLoopback) {
    auto addresses = systemNetworkInterfaces().addresses();
    auto lo = std::find_if(addresses.begin(), addresses.end(),
                           [](const InterfaceAddressEntry& a) { return a.ipv4 == 0x7F000001u; });
    ASSERT_NE(lo, addresses.end());
    EXPECT_TRUE(lo->loopback);
    EXPECT_TRUE(lo->up);
    EXPECT_EQ(lo->ipv4Netmask, 0xFF000000u);
    EXPECT_EQ(systemNetworkInterfaces().type(lo->name), InterfaceType::loopback);
}

// The two tunnel lists are checked separately. Tailscale's interface matches by its full name, so
// tailscale1 is not a tunnel, while utun3 shows that other names match with a number after them.
TEST(InterfaceNames, OtherPlatformNamesAndTheirLinuxCounterparts) {
    using namespace interfaces;
    EXPECT_TRUE(isVPNTunnelName("utun3"));
    EXPECT_TRUE(isVPNTunnelName("tailscale0"));
    EXPECT_TRUE(isVPNTunnelName("tun0"));
    EXPECT_TRUE(isVPNTunnelName("wg0"));
    EXPECT_FALSE(isVPNTunnelName("tailscale1"));
    EXPECT_FALSE(isVPNTunnelName("eth0"));
    EXPECT_TRUE(isCostTunnelName("ipsec0"));
    EXPECT_TRUE(isCostTunnelName("ppp0"));
    EXPECT_TRUE(isCostTunnelName("tap1"));
    EXPECT_FALSE(isCostTunnelName("UTUN3"));  // case as written
    for (const char* n : {"en0", "eth0", "enp3s0", "wlan0", "wlp2s0", "bridge0", "br0"})
        EXPECT_TRUE(isLocalNetworkName(n)) << n;
    for (const char* n : {"lo", "tun0", "wg0", "utun2", "docker0", "veth1"}) EXPECT_FALSE(isLocalNetworkName(n)) << n;
}

TEST(NetworkManagerMetered, ReadsMeteredOverThePrivateBusAndIsUnknownWithoutNetworkManager) {
    TempDir dir;
    testing::PrivateBus bus(dir.path);
    ASSERT_TRUE(bus.up()) << "dbus-daemon did not start";
    const std::string address = bus.address();

    // One reader serves the whole test. It first finds no manager on the bus, then has to pick up
    // each new manager's value and not hold on to an earlier answer.
    NetworkManagerMetered reader(address);
    EXPECT_EQ(reader.metered(), MeteredState::unknown);

    struct Row {
        const char* value;
        MeteredState state;
        NetworkCost::CostEvidence cost;
    };
    using NetworkCost::Confidence;
    using NetworkCost::Cost;
    // A guessed state is given the same cost and the same high confidence as a certain one; 0
    // alone yields low confidence.
    const Row rows[] = {
        {"1", MeteredState::yes, {Cost::expensive, Confidence::high}},
        {"3", MeteredState::guessYes, {Cost::expensive, Confidence::high}},
        {"2", MeteredState::no, {Cost::unmetered, Confidence::high}},
        {"4", MeteredState::guessNo, {Cost::unmetered, Confidence::high}},
        {"0", MeteredState::unknown, {Cost::unknown, Confidence::low}},
    };
    testing::FakeInterfaces ethernet;
    ethernet.types["eth0"] = InterfaceType::wiredEthernet;
    for (const auto& r : rows) {
        testing::ChildProcess manager({FAKE_NETWORK_MANAGER, address, r.value}, {});
        // The helper prints "ready" after it owns the bus name, so the read below can't run ahead
        // of it. It may first retry for about two seconds while the previous row's helper still
        // holds the name.
        ASSERT_TRUE(manager.waitForOutput("ready", std::chrono::seconds(10))) << r.value;
        EXPECT_EQ(reader.metered(), r.state) << r.value;
        auto path = NetworkPath::overInterface("eth0", std::nullopt, ethernet, reader);
        EXPECT_EQ(NetworkCost::reportForPath(path, ConnectionRoute::lan).cost, r.cost) << r.value;
    }

    // A bus address with no socket behind it must read as unknown, like a bus without the manager.
    NetworkManagerMetered nowhere("unix:path=" + (dir.path / "absent").string());
    EXPECT_EQ(nowhere.metered(), MeteredState::unknown);
}

// Returns what the command writes to standard output, or an empty string if it can't be started.
// The exit status is dropped, so callers judge by text and add 2>&1 to see error messages too.
// Lines longer than the buffer arrive in pieces and are joined again.
std::string run(const std::string& command) {
    std::string output;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return output;
    std::array<char, 512> buffer{};
    while (fgets(buffer.data(), int(buffer.size()), p)) output += buffer.data();
    pclose(p);
    return output;
}

// The separate namespaces keep the host's own network and services out of the result. The two
// failures differ: without a daemon the failure carries an error, while an unknown service runs
// into the one-second limit and carries none.
TEST(AvahiServiceResolution, ResolvesAPublishedServiceInItsOwnNetworkNamespace) {
    auto output = run(std::string("unshare --net --mount sh ") + AVAHI_NETNS_SCRIPT + " " + SERVICE_RESOLVE_PROBE +
                      " 2>&1");
    EXPECT_NE(output.find("no daemon: failed reachability error: QUIC service resolution failed"), std::string::npos)
        << output;
    EXPECT_NE(output.find("found: resolved 10.77.0.1:9001 vk0"), std::string::npos) << output;
    EXPECT_NE(output.find("missing: failed reachability no-error: QUIC service not resolved within 1s"),
              std::string::npos)
        << output;
}

// The steps are chained with &&, so a failed one puts its message into the output and breaks the
// comparison. Both ends of a veth pair are brought up because the link has no carrier otherwise,
// and nodad makes the IPv6 address usable at once.
TEST(LinuxNetworkInterfaces, DefaultGatewaysOfTheMainTableByInterface) {
    // d0 leaves through one hop of a multipath IPv4 default and its own IPv6 default; d1 through the other
    // hop, while its own default in another table and its plain route are not default routes of the main
    // table.
    const std::string setup =
        "for i in 0 1 2; do ip link add d$i type veth peer name p$i && ip link set d$i up && ip link set p$i up; done && "
        "ip addr add 192.168.7.2/24 dev d0 && ip -6 addr add fd00::2/64 dev d0 nodad && ip addr add 10.9.0.2/24 dev d1 && "
        "ip route add default nexthop via 192.168.7.1 dev d0 nexthop via 10.9.0.1 dev d1 && "
        "ip -6 route add default via fd00::1 dev d0 && "
        "ip route add 10.0.0.0/8 via 10.9.0.3 dev d1 && "
        "ip route add default via 10.9.0.254 dev d1 table 100";
    const auto output = run("unshare --net sh -c '" + setup + " && exec " DEFAULT_GATEWAYS " d0 d1 d2 nosuch' 2>&1");
    EXPECT_EQ(output, "d0: 192.168.7.1 fd00::1\nd1: 10.9.0.1\nd2:\nnosuch:\n");
}

TEST(LinuxNetworkInterfaces, TheAddressARouteSendsFromTowardAPeer) {
    // d0 holds two IPv4 networks and one IPv6 network and the IPv4 default route; IPv6 has no default.
    const std::string setup =
        "ip link set lo up && ip link add d0 type veth peer name p0 && ip link set d0 up && ip link set p0 up && "
        "ip addr add 192.168.7.2/24 dev d0 && ip addr add 10.9.0.2/24 dev d0 && ip -6 addr add fd00::2/64 dev d0 nodad && "
        "ip route add default via 192.168.7.1 dev d0";
    const auto output = run("unshare --net sh -c '" + setup +
                            " && exec " ROUTE_SOURCES " 192.168.7.9 10.9.0.5 198.51.100.4 127.0.0.1 fd00::9 2001:db8::1 nonsense' 2>&1");
    EXPECT_EQ(output,
              "192.168.7.9: 192.168.7.2\n10.9.0.5: 10.9.0.2\n198.51.100.4: 192.168.7.2\n127.0.0.1: 127.0.0.1\n"
              "fd00::9: fd00::2\n2001:db8::1: none\nnonsense: none\n");
}

}  // namespace
}  // namespace velkora
