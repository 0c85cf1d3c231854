// A session that runs over Wi-Fi moves onto a cable path to the same receiver without ending: two
// network namespaces joined by a "Wi-Fi" veth pair (IPv4) and a "cable" veth pair (IPv6 link-local
// only, brought up while the session runs), the receiver's pinned listener on 9001 and a stranger's
// listener on a second cable address. Needs root; fails, never skips, without it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "support/ChildProcess.h"
#include "support/FreshNamespace.h"
#include "support/TlsTestIdentities.h"

using namespace velkora;
using namespace velkora::testing;
using namespace std::chrono_literals;

namespace {

int sh(const std::string& command) { return std::system(command.c_str()); }

size_t occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

class Namespaces {
public:
    Namespaces() {
        const std::string id = std::to_string(getpid());
        sender = "vk7s" + id;
        receiver = "vk7r" + id;
        const std::string s = "ip -n " + sender + " ", r = "ip -n " + receiver + " ";
        ok = sh(freshNamespace(sender) + " && " + freshNamespace(receiver) + " && " +
                s + "link set lo up && " + r + "link set lo up && " +
                s + "link add vks-wifi type veth peer name vkr-wifi netns " + receiver + " && " +
                s + "link add vks-cable type veth peer name vkr-cable netns " + receiver + " && " +
                // No automatic link-local addresses: only the ones set here.
                "ip netns exec " + sender + " sysctl -qw net.ipv6.conf.all.addr_gen_mode=1 && " +
                "ip netns exec " + receiver + " sysctl -qw net.ipv6.conf.all.addr_gen_mode=1 && " +
                s + "link set vks-wifi addrgenmode none && " + r + "link set vkr-wifi addrgenmode none && " +
                s + "link set vks-cable addrgenmode none && " + r + "link set vkr-cable addrgenmode none && " +
                s + "addr add 10.77.1.1/24 dev vks-wifi && " + r + "addr add 10.77.1.2/24 dev vkr-wifi && " +
                s + "link set vks-wifi up && " + r + "link set vkr-wifi up && " +
                s + "addr add fe80::9/64 dev vks-wifi nodad && " +
                r + "addr add fe80::2/64 dev vkr-cable nodad && " + r + "addr add fe80::3/64 dev vkr-cable nodad && " +
                r + "link set vkr-cable up") == 0;
    }
    ~Namespaces() {
        sh("ip netns del " + sender + " 2>/dev/null");
        sh("ip netns del " + receiver + " 2>/dev/null");
    }
    // The cable comes up with its link-local address already set.
    bool plugCable() {
        const std::string s = "ip -n " + sender + " ";
        return sh(s + "addr add fe80::1/64 dev vks-cable nodad && " + s + "link set vks-cable up") == 0;
    }
    std::vector<std::string> exec(const std::string& name, const std::string& mode, const std::string& dir) const {
        return {"/usr/bin/env", "ip", "netns", "exec", name, CABLEPATH_PEER, mode, dir};
    }

    std::string sender, receiver;
    bool ok = false;
};

void writeIdentity(const std::filesystem::path& dir, const std::string& name) {
    auto id = newIdentity();
    std::ofstream(dir / (name + ".crt")) << id->certificatePem();
    std::ofstream(dir / (name + ".key")) << id->privateKeyPem();
    std::filesystem::permissions(dir / (name + ".key"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(CablePath, SessionMovesFromWiFiOntoTheCableAndAStrangersKeyFailsQuietly) {
    ASSERT_EQ(geteuid(), 0u) << "the namespace test needs root";
    Namespaces ns;
    ASSERT_TRUE(ns.ok) << "could not build the namespaces";

    auto dir = std::filesystem::temp_directory_path() / ("cablepath-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (const char* name : {"sender", "receiver", "stranger"}) writeIdentity(dir, name);
    const std::map<std::string, std::string> env{{"XDG_STATE_HOME", (dir / "state").string()}};

    ChildProcess receiver(ns.exec(ns.receiver, "receiver", dir.string()), env);
    ASSERT_TRUE(receiver.waitForOutput("listening", 10s)) << receiver.output();
    ChildProcess sender(ns.exec(ns.sender, "sender", dir.string()), env);
    ASSERT_TRUE(sender.waitForOutput("connected vks-wifi", 10s)) << sender.output();
    ASSERT_TRUE(receiver.waitForOutput("accepted 10.77.1.2", 10s)) << receiver.output();

    // The first round finds no cable; plugging it in starts a round at once.
    ASSERT_TRUE(sender.waitForOutput("candidate cable paths", 10s)) << sender.output();
    ASSERT_TRUE(ns.plugCable());
    ASSERT_TRUE(sender.waitForOutput("local wired path appeared — probing cable paths now", 10s)) << sender.output();
    // The receiver's cable address first waits for the stranger's attempt, so the move comes in the round
    // after (10 s later).
    ASSERT_TRUE(sender.waitForOutput("sent", 30s)) << sender.output();
    ASSERT_TRUE(receiver.waitForOutput("received fe80::2 cable", 10s)) << receiver.output();
    auto status = sender.waitForExit(10s);
    ASSERT_TRUE(status.has_value());

    const std::string out = sender.output();
    EXPECT_EQ(occurrences(out, "cable path answered (vks-cable) — migrating the session off WiFi"), 1u) << out;
    EXPECT_EQ(occurrences(out, "connected vks-cable"), 1u) << "exactly one transportDidConnect for the cable";
    EXPECT_EQ(occurrences(out, "connected "), 2u) << out;
    EXPECT_EQ(occurrences(out, "invalidate"), 0u) << "the session was not ended: " << out;
    EXPECT_EQ(occurrences(out, "loss "), 0u) << out;
    EXPECT_EQ(receiver.output().find("accepted fe80::3"), std::string::npos)
        << "the stranger's listener never handed out a connection";
    EXPECT_NE(out.find("SECURITY: TLS handshake refused (the peer's key is not pinned)"), std::string::npos)
        << "the stranger's answer was refused by the pin check: " << out;
    std::filesystem::remove_all(dir);
    if (getenv("CABLEPATH_SHOW")) std::cout << out << "----\n" << receiver.output();
}

}  // namespace
