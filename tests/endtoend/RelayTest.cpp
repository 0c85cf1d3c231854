// A device that reaches this computer only through the relay: three network namespaces, the computer's,
// the relay's and the device's, with a link from the relay to each of the others and no way between the
// computer and the device. The real program runs with the relay switch on and a bundle file naming the
// test relay service (its CA in SSL_CERT_FILE); the device, played by the driver with the receiver's
// libraries and the relay client, knocks through the relay, is dialled back through it and decodes the
// computer's screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "EndToEndRig.h"
#include "TestScene.h"
#include "support/FakeLogind.h"
#include "support/TempHome.h"
#include "support/TestXServer.h"
#include "support/FreshNamespace.h"

namespace velkora::testing {
namespace {

constexpr const char* kDeviceID = "0C9A4E51-7B2D-4F60-9E13-A48D2C6B7F05";
constexpr int kWidth = 960, kHeight = 540;

// The computer (c), the relay (r) and the device (d): veths c-r and r-d; the relay forwards nothing.
class RelayNetwork {
public:
    // Names carry the process ID, so two runs at once do not collide. An interface name may have
    // at most 15 characters; "vkrc", a seven-digit ID and the "r" of the peer end make 12.
    RelayNetwork() {
        const std::string id = std::to_string(getpid());
        computer = "vkrlc" + id;
        relay = "vkrlr" + id;
        device = "vkrld" + id;
        // Picks two neighbouring /24 networks from the process ID: a is 200 to 249 and 2 * b + 1
        // at most 249, so each octet is valid. Process 12345 gives a = 245 and b = 246 % 125 =
        // 121, hence 10.245.242. towards the computer and 10.245.243. towards the device.
        const int a = 200 + getpid() % 50, b = getpid() / 50 % 125;
        const std::string net1 = "10." + std::to_string(a) + "." + std::to_string(2 * b) + ".";
        const std::string net2 = "10." + std::to_string(a) + "." + std::to_string(2 * b + 1) + ".";
        computerAddress = net1 + "1";
        relayComputerSide = net1 + "2";
        relayDeviceSide = net2 + "1";
        deviceAddress = net2 + "2";
        const std::string c = "ip -n " + computer + " ", r = "ip -n " + relay + " ", d = "ip -n " + device + " ";
        const std::string cr = "vkrc" + id, rd = "vkrd" + id;
        // One chain joined by &&, so the first command that fails ends it and ok stays false. Each
        // veth is made with its peer end already in the relay's namespace. No routes are added
        // beyond each link's own /24, and forwarding is off in the relay.
        ok = shell(freshNamespace(computer) + " && " + freshNamespace(relay) + " && " + freshNamespace(device) + " && " + c +
                   "link set lo up && " + r + "link set lo up && " + d + "link set lo up && " + c + "link add " + cr +
                   " type veth peer name " + cr + "r netns " + relay + " && " + d + "link add " + rd + " type veth peer name " +
                   rd + "r netns " + relay + " && " + c + "addr add " + computerAddress + "/24 dev " + cr + " && " + r +
                   "addr add " + relayComputerSide + "/24 dev " + cr + "r && " + r + "addr add " + relayDeviceSide +
                   "/24 dev " + rd + "r && " + d + "addr add " + deviceAddress + "/24 dev " + rd + " && " + c + "link set " +
                   cr + " up && " + r + "link set " + cr + "r up && " + r + "link set " + rd + "r up && " + d + "link set " +
                   rd + " up && ip netns exec " + relay + " sysctl -qw net.ipv4.ip_forward=0") == 0;
    }
    // Also clears up after a chain that stopped halfway: errors for namespaces that were never
    // made are discarded.
    ~RelayNetwork() {
        for (const auto& ns : {computer, relay, device}) shell("ip netns del " + ns + " 2>/dev/null");
    }
    std::string computer, relay, device;
    std::string computerAddress, relayComputerSide, relayDeviceSide, deviceAddress;
    bool ok = false;
};

// Gives nothing for a missing file, another format or a sample depth other than 255; a failed
// extraction leaves the sizes at 0, which the check below refuses.
std::optional<Image> readPPM(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    in >> magic >> width >> height >> maximum;
    // Exactly one whitespace byte ends the header. Skipping whitespace in general could swallow
    // first pixels whose value happens to be that of a space or newline.
    in.get();
    if (magic != "P6" || width <= 0 || height <= 0 || maximum != 255) return std::nullopt;
    Image image{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    in.read(reinterpret_cast<char*>(image.rgb.data()), std::streamsize(image.rgb.size()));
    // A file cut short sets the stream's fail bit, so a partly written picture is refused too.
    if (!in) return std::nullopt;
    return image;
}

TEST(RelayProgram, ADeviceElsewhereKnocksThroughTheRelayAndIsDialledBackWithTheScreen) {
    ASSERT_EQ(geteuid(), 0u) << "the relay test needs root for its network namespaces";
    RelayNetwork net;
    ASSERT_TRUE(net.ok) << "could not build the network namespaces";
    // The control for the whole test: if this ping got through, a session later on would not prove
    // that the relay carried it.
    EXPECT_NE(shell("ip netns exec " + net.computer + " ping -c1 -W1 " + net.deviceAddress + " >/dev/null 2>&1"), 0)
        << "the computer must not reach the device but through the relay";

    TempHome home;
    ProgramHome computer{home / "computer"}, device{home / "device"}, driver{home / "driver"};
    device.storeDefaults(std::string(R"({"receiverModeEnabled": true, "installID": ")") + kDeviceID + "\"}");
    auto paired = runDriver(net.device, {"pair", computer.root().string(), device.root().string()}, driver.environment());
    ASSERT_TRUE(paired.ok) << paired.output;

    // The relay service, with a certificate for both of its addresses.
    const fs::path ca = home / "relay-ca.pem";
    // The service listens on all addresses in its namespace. The computer and the device each
    // reach it by a different one, so the certificate has to cover both.
    ChildProcess relay({"/usr/bin/ip", "netns", "exec", net.relay, TEST_RELAY_SERVICE, "0.0.0.0",
                        net.relayComputerSide + "," + net.relayDeviceSide, ca.string()},
                       {});
    ASSERT_TRUE(relay.waitForOutput("\n", 30s)) << relay.output();
    // The port is the text between the first '=' and the first line end, which the wait above made
    // sure is there: "port=41234" and a newline give 10 - 4 - 1 = 5 characters from position 5.
    const std::string port = relay.output().substr(relay.output().find('=') + 1, relay.output().find('\n') - relay.output().find('=') - 1);

    // The program beside a bundle file of its own that names the relay.
    const fs::path folder = home / "program";
    fs::create_directories(folder);
    // A hard link makes the program's own path lie in this folder, where a symbolic link would
    // resolve back to the build's folder. It throws if the two are on different file systems.
    fs::create_hard_link(VELKORA_PROGRAM, folder / "velkora");
    nlohmann::json bundle = nlohmann::json::parse(std::ifstream(fs::path(VELKORA_PROGRAM).parent_path() / "velkora-bundle.json"));
    bundle["VelkoraRelayHost"] = net.relayComputerSide;
    bundle["VelkoraRelayPort"] = std::stoi(port);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // program starts.
    std::ofstream(folder / "velkora-bundle.json") << bundle.dump();

    TestXServer screen = TestXServer::dummyXorg(kWidth, kHeight);
    ASSERT_FALSE(screen.display().empty()) << "the computer's Xorg did not start";
    TestScene scene(screen.display(), 0, 0, kWidth, kHeight, 15);
    ASSERT_TRUE(scene.ok());
    // The scene stands still so that the screen grabbed at the end can be compared with a picture
    // the device decoded earlier.
    scene.pause(true);
    FakeLogind logind;
    logind.serve();
    computer.storeDefaults(R"({"presentation": "menuBar", "mode": "mirror", "relayEnabled.mac": true})");
    auto env = computer.environment();
    // DISPLAY names the screen to capture, while Qt's offscreen platform keeps the program's own
    // windows from being drawn on it.
    for (auto [k, v] : std::map<std::string, std::string>{{"DISPLAY", screen.display()}, {"QT_QPA_PLATFORM", "offscreen"},
                                                         {"DBUS_SYSTEM_BUS_ADDRESS", logind.address()}, {"SSL_CERT_FILE", ca.string()}})
        env[k] = v;
    // The private mount namespace keeps the account file bound over /etc/passwd from showing in
    // the rest of the system. In the shell, $0 is that file and $1 the program; exec puts the
    // program in the shell's place.
    ChildProcess program({"/usr/bin/ip", "netns", "exec", net.computer, "/usr/bin/unshare", "--mount", "--propagation", "private",
                          "/bin/sh", "-c", "/bin/mount --bind \"$0\" /etc/passwd && exec \"$1\"", computer.accounts().string(),
                          (folder / "velkora").string()},
                         env, false);
    ASSERT_TRUE(computer.waitForLog("appDebug: launch: performance-lab start checked", 30s)) << computer.log();

    auto deviceEnv = device.environment();
    deviceEnv["SSL_CERT_FILE"] = ca.string();
    const fs::path picture = home / "picture.ppm";
    // The device uses the relay's address on its own link, not the one in the computer's bundle,
    // which it has no route to.
    auto reached = runDriver(net.device, {"relay-device", net.relayDeviceSide, port, picture.string()}, deviceEnv);
    ASSERT_TRUE(reached.ok) << reached.output << "\n---- computer\n" << computer.log();
    EXPECT_NE(reached.output.find("knock delivered"), std::string::npos) << reached.output;
    EXPECT_NE(reached.output.find("route=Relay"), std::string::npos) << reached.output;
    EXPECT_TRUE(computer.waitForLog("resolved via Velkora Relay", 10s)) << computer.log();
    EXPECT_TRUE(computer.waitForLog("route=Relay", 10s)) << computer.log();

    auto shown = readPPM(picture);
    ASSERT_TRUE(shown) << "no picture from the device";
    auto* c = xcb_connect(screen.display().c_str(), nullptr);
    auto captured = grab(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, 0, 0, kWidth, kHeight);
    xcb_disconnect(c);
    ASSERT_TRUE(captured);
    // The device's picture may have another size than the screen, so the grab is brought to that
    // size first. By the usual definition 30 dB is a mean squared error of about 65, or some 8
    // levels out of 255, which leaves room for encoding loss but not for a wrong picture.
    const double value = psnr(resample(*captured, shown->width, shown->height), *shown);
    EXPECT_GE(value, 30.0) << "PSNR " << value << " dB at " << shown->width << "x" << shown->height;
}

}  // namespace
}  // namespace velkora::testing
