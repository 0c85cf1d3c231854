// The connect-request path's VPN check on this machine's own interfaces: real tun devices and a veth
// link in a network namespace of its own (with its own /sys), connections accepted on a dual-stack
// socket. Needs root (namespaces); fails, never skips, without it.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "support/ChildProcess.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

TEST(ConnectRequestPathOnATunDevice, OnlyATunnelNamedAsOneThatHoldsTheLocalAddressIsAVPN) {
    ASSERT_EQ(geteuid(), 0u) << "the test needs root for its network namespace";
    // wlan0 (a veth link here) is listed before tun0; vk0 is a tun device without a tunnel's name.
    const std::string setup =
        "set -e; mount -t sysfs none /sys; ip link set lo up; "
        "ip link add wlan0 type veth peer name p0; ip addr add 192.168.1.20/24 dev wlan0; "
        "ip link set wlan0 up; ip link set p0 up; "
        "ip tuntap add dev tun0 mode tun; ip addr add 10.8.0.2/24 dev tun0; ip link set tun0 up; "
        "ip tuntap add dev vk0 mode tun; ip addr add 10.7.0.2/24 dev vk0; ip link set vk0 up; "
        "exec " CONNECT_REQUEST_PATH " 10.8.0.2 192.168.1.20 10.7.0.2 127.0.0.1";
    TempHome home;
    ChildProcess helper({"/usr/bin/unshare", "--net", "--mount", "/bin/sh", "-c", setup + " 2>&1"}, home.environment());
    helper.waitForOutput(std::string(1, '\0'), std::chrono::seconds(20));  // text it never prints: reads to the end
    const auto status = helper.waitForExit(std::chrono::seconds(10));
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << helper.output();
    EXPECT_EQ(helper.output(),
              "10.8.0.2 ::ffff:10.8.0.2 vpn\n"
              "192.168.1.20 ::ffff:192.168.1.20 direct\n"
              "10.7.0.2 ::ffff:10.7.0.2 direct\n"
              "127.0.0.1 ::ffff:127.0.0.1 direct\n");
}

}  // namespace
}  // namespace velkora::testing
