// Pair over Remote with a device on another network: the test runs in a network namespace of its own
// and puts the device in a second one, routed to the first over a veth pair (different subnets, no
// multicast between them). The device pairs through the window, then knocks and is dialled back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "SenderPairingFixture.h"
#include "devices/paired/RemotePairing.h"

// Runs in two passes of the same test binary: the outer pass starts it again under unshare and
// judges it by its exit code, and the inner pass does the real work. The inner pass builds the
// second namespace with shell commands through run(), which blocks, and starts the long-lived
// children through spawn(), which does not. The device is a separate program, so its side is
// checked through its exit code and printed output, and the sender's side through the fixture. The
// order matters: namespace, link, listeners, and only then the device.
extern char** environ;

using namespace velkora;
using namespace velkora::testing;

namespace {

// Set only for the inner pass. It is what stops the test from starting itself again without end.
constexpr const char* kPrivateNet = "VELKORA_TEST_PRIVATE_NET";

// Starts a program found through PATH without waiting for it and returns its pid, or -1 if it
// could not be started. The caller has to reap the child. The argv entries point into args, which
// outlives the call.
pid_t spawn(const std::vector<std::string>& args, const std::string& output) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Has to follow the open above: stderr is made a copy of the stdout that already points to the
    // file.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Returns the command's exit code, or -1 when it did not exit normally, so comparing with 0 covers
// both kinds of failure.
int run(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened gives an empty string, so this can be used freely in failure
// messages.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class RemoteAcrossNetworks : public SenderPairingFixture {
protected:
    void SetUp() override {
        moreServices = [this](SenderController::Services& s) {
            s.isPinned = [this](const std::string& peer) { return senderStore.hasPin(peer); };
            s.makeConnectRequestListener = [this](std::function<void(ConnectRequest)> onRequest) {
                ConnectRequestListener::Environment env;
                env.queue = &net;
                env.main = &main;
                env.identity = [this] { return senderStore.identity(); };
                // The keys are read from the store whenever the listener asks, so a device pinned
                // during the test is recognised when it knocks.
                env.pinnedKeys = [this] { return senderStore.pinnedKeys(); };
                env.peerOfKey = [this](const std::string& key) { return senderStore.pinsMatching(key); };
                env.onRequest = std::move(onRequest);
                return std::make_unique<ConnectRequestListener>(std::move(env));
            };
        };
        // The outer pass only launches the inner one and needs no controller, so the fixture is
        // left unbuilt.
        if (getenv(kPrivateNet)) SenderPairingFixture::SetUp();
    }
    void TearDown() override {
        remote.reset();
        // The guard matters: kill() with -1 would signal every process this user may signal.
        // Killing the holder also lets its namespace go, and the link with it.
        if (deviceNamespace > 0) {
            kill(deviceNamespace, SIGKILL);
            waitpid(deviceNamespace, nullptr, 0);
        }
    }

    SerialQueue net{"connectRequest.test"};
    std::shared_ptr<RemotePairing> remote;
    pid_t deviceNamespace = -1;
};

TEST_F(RemoteAcrossNetworks, ARoutedDevicePairsThroughTheWindowAndItsKnockIsDialledBack) {
    if (!getenv(kPrivateNet)) {
        // This test alone again, in a network namespace of its own.
        char self[4096] = {};
        // readlink writes no terminator; the zeroed buffer and the byte held back provide it.
        ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
        EXPECT_EQ(run(std::string(kPrivateNet) + "=1 unshare --net -- '" + self + "' --gtest_filter=" + filter), 0);
        return;
    }
    // A new network namespace starts with its loopback interface down.
    ASSERT_EQ(run("ip link set lo up"), 0);
    // A namespace lasts as long as a process is in it, so a sleeping process holds it open.
    // unshare replaces itself with sleep, so the pid stays valid for the commands below.
    deviceNamespace = spawn({"unshare", "--net", "sleep", "600"}, (home / "holder.log").string());
    ASSERT_GT(deviceNamespace, 0);
    const std::string pid = std::to_string(deviceNamespace);
    // The holder needs a moment to enter its namespace; the link is moved there once it has.
    ASSERT_TRUE(pumpUntil(main, [&] {
        return run("[ \"$(readlink /proc/" + pid + "/ns/net)\" != \"$(readlink /proc/self/ns/net)\" ]") == 0;
    }));
    ASSERT_EQ(run("ip link add vcomp type veth peer name vdev netns " + pid + " && ip addr add 10.77.1.1/24 dev vcomp && "
                  "ip link set vcomp up && ip route add 10.77.2.0/24 dev vcomp"),
              0);
    ASSERT_EQ(run("nsenter -t " + pid + " -n sh -c 'ip link set lo up && ip addr add 10.77.2.2/24 dev vdev && "
                  "ip link set vdev up && ip route add 10.77.1.0/24 dev vdev'"),
              0);

    RemotePairing::Dependencies deps;
    deps.pairing = pairing;
    // Listens on all addresses, so that the veth side is reachable, and on the fixed port, because
    // the device program is given a host but no port.
    deps.listen = [](TcpPairingListener::ConnectionHandler handler, TcpPairingListener::FailureHandler failed) {
        return TcpPairingListener::listen("0.0.0.0", RemotePairing::kPort, std::move(handler), std::move(failed));
    };
    remote = RemotePairing::make(std::move(deps));
    // The knock follows the pairing directly, so its listener has to be running before the device
    // starts.
    ASSERT_TRUE(pumpUntil(main, [&] { return controller->connectRequestListener()->running(); }));
    remote->open();
    ASSERT_EQ(message(), "Pair over Remote is on");

    LogWatch log;
    const auto output = home / "device.log";
    pid_t device = spawn({"nsenter", "-t", pid, "-n", REMOTE_PAIRING_DEVICE, (home / "device").string(), "10.77.1.1", "Tablet"},
                         output.string());
    ASSERT_GT(device, 0);
    int status = -1;
    // WNOHANG keeps main running while the device works; a blocking wait would stop the sender's
    // half of the pairing.
    ASSERT_TRUE(pumpUntil(main, [&] { return waitpid(device, &status, WNOHANG) == device; })) << readFile(output);
    const std::string printed = readFile(output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;
    EXPECT_NE(printed.find("paired Studio"), std::string::npos) << printed;
    EXPECT_NE(printed.find("knock delivered"), std::string::npos) << printed;

    // The device can exit before its knock has been handled here, so the dial is awaited
    // separately.
    ASSERT_TRUE(pumpUntil(main, [&] { return !made_.empty(); }));
    EXPECT_EQ(message(), "Paired with Tablet");
    EXPECT_EQ(remote->status(), RemotePairing::Status::off);
    const std::string logged = log.since();
    EXPECT_NE(logged.find("remotePairing: window closed reason=success"), std::string::npos);
    ASSERT_EQ(made_.size(), 1u);
    const auto* target = std::get_if<RemoteCallbackTarget>(&made_[0].target);
    ASSERT_NE(target, nullptr);
    // This is the device's end of the link, an address the test never passed to the device
    // program.
    EXPECT_EQ(target->host, "10.77.2.2");
    EXPECT_TRUE(senderStore.hasPin(target->peerID));
}

}  // namespace
