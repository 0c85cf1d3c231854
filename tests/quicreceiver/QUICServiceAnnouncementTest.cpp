// The listener's local-link announcement, read back through a real Avahi daemon. The test starts its own
// D-Bus system bus and avahi-daemon; the daemon runs in network and mount namespaces of its own with only
// a multicast-enabled loopback, so nothing leaves this machine and no system daemon is touched.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <fcntl.h>

#include "platform/linux/AvahiServiceAdvertiser.h"
#include "quic/Await.h"
#include "quic/TestIdentity.h"
#include "support/TempHome.h"
#include "transport/QUICReceiverContext.h"

// POSIX leaves it to the program to declare this. Handing it to the children passes on the bus
// address that SetUp puts into the environment.
extern char** environ;

namespace velkora {
namespace {

namespace fs = std::filesystem;

// Starts a program found through PATH, with stdout and stderr both going to `output`, and returns
// its pid, or -1 when it could not be started. The caller has to stop and reap it with
// stopProcess.
pid_t spawn(const std::vector<std::string>& argv, const fs::path& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order they were added, so descriptor 1 already points at the file
    // when 2 is made a copy of it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    // posix_spawnp takes non-const pointers but does not change the strings. They belong to
    // `argv`, which outlives the call.
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rv = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rv == 0 ? pid : -1;
}

void stopProcess(pid_t pid) {
    // This guard matters: kill() with -1 signals every process the user may signal, and with 0 the
    // test's own process group. A pid is still -1 here when SetUp stopped early.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // Allows 200 * 10 ms, about two seconds, for an orderly exit. waitpid also reaps the child, so
    // no zombie is left.
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        usleep(10'000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// A missing file reads as an empty string, so a log can be polled before it has been created.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

class QUICServiceAnnouncementTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = home / "mdns";
        fs::create_directories(dir);
        std::ofstream(dir / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>system</type><listen>unix:path="
            << (dir / "bus").string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
               "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n";
        std::ofstream(dir / "avahi.conf") << "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\n"
                                             "ratelimit-interval-usec=0\n[wide-area]\nenable-wide-area=no\n"
                                             "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
        bus = spawn({"dbus-daemon", "--config-file=" + (dir / "bus.conf").string(), "--nofork"}, dir / "bus.log");
        ASSERT_GT(bus, 0) << "dbus-daemon (package dbus-daemon) must be installed";
        // The socket file shows that the bus is up; avahi-daemon needs it as soon as it starts.
        ASSERT_TRUE(testing::eventually([&] { return fs::exists(dir / "bus"); }, std::chrono::seconds(10)))
            << readFile(dir / "bus.log");
        savedBus = getenv("DBUS_SYSTEM_BUS_ADDRESS") ? getenv("DBUS_SYSTEM_BUS_ADDRESS") : "";
        // Set before avahi-daemon is spawned, so that the daemon, the advertiser in this process
        // and avahi-browse all use the private bus.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dir / "bus").string()).c_str(), 1);
        // A new network namespace starts with loopback down, hence the ip commands. The tmpfs
        // hides the machine's own /run from the daemon, while the bus socket stays reachable
        // through its path under `dir`. unshare and `exec` replace the process without forking, so
        // the pid kept here is the daemon's own and SIGTERM reaches it.
        avahi = spawn({"unshare", "--net", "--mount", "sh", "-c",
                       "ip link set lo up && ip link set lo multicast on && mount -t tmpfs tmpfs /run && "
                       "exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f '" +
                           (dir / "avahi.conf").string() + "'"},
                      dir / "avahi.log");
        ASSERT_GT(avahi, 0);
        ASSERT_TRUE(testing::eventually(
            [&] { return readFile(dir / "avahi.log").find("Server startup complete") != std::string::npos; },
            std::chrono::seconds(15)))
            << "avahi-daemon did not come up in its own namespaces: " << readFile(dir / "avahi.log");
    }
    // gtest also runs this after a failed assertion in SetUp, hence the check on `context`. The
    // receiver stops while the daemons still run, and avahi goes before the bus it is connected
    // to.
    void TearDown() override {
        if (context) context->stop(true);
        context.reset();
        stopProcess(avahi);
        stopProcess(bus);
        if (savedBus.empty())
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        else
            setenv("DBUS_SYSTEM_BUS_ADDRESS", savedBus.c_str(), 1);
    }

    // -r resolves each service, -p prints fields split by semicolons and -t exits after the first
    // full listing. Errors join the output so that they appear in failure messages.
    std::string browse() { return run("timeout 10 avahi-browse -rpt _droxdisp-q._udp 2>&1"); }

    testing::TempHome home;
    fs::path dir;
    pid_t bus = -1;
    pid_t avahi = -1;
    std::string savedBus;
    SerialQueue queue{"test.quic.announce"};
    std::shared_ptr<QUICReceiverContext> context;
};

TEST_F(QUICServiceAnnouncementTest, TheListenerIsAnnouncedWithItsRecordAndWithdrawnWhenItStops) {
    auto receiver = testing::TestIdentity::make("receiver");
    QUICReceiverDependencies deps;
    deps.identity = [&]() -> std::shared_ptr<const TlsIdentity> {
        auto loaded = TlsIdentity::fromPem(receiver.certificatePem, receiver.privateKeyPem);
        return loaded ? *loaded : nullptr;
    };
    deps.pinnedKeys = [] { return std::vector<std::string>{}; };
    deps.advertiser = makeAvahiServiceAdvertiser();
    // Port 0 leaves the choice to the system, so the announced port is compared with the one read
    // back after the start.
    deps.port = 0;
    context = std::make_shared<QUICReceiverContext>(std::move(deps));
    QUICReceiverStart start;
    start.queue = &queue;
    start.advertisedName = [] { return std::string("Desk Receiver"); };
    start.deviceIdentifier = "6f1c2a90-aaaa-bbbb-cccc-0123456789ab";
    start.protocolVersion = 7;
    context->start(std::move(start));
    ASSERT_TRUE(testing::eventually([&] { return context->isListening(); }));
    uint16_t port = context->current()->port();

    std::string record;
    ASSERT_TRUE(testing::eventually(
        [&] {
            // Lines starting with "=;" are resolved entries. Returning at the first one leaves
            // that line in `record` for the checks below.
            for (std::istringstream lines(browse()); std::getline(lines, record);)
                if (record.rfind("=;", 0) == 0) return true;
            return false;
        },
        std::chrono::seconds(20)))
        << browse();
    // =;interface;protocol;name;type;domain;host;address;port;txt
    EXPECT_NE(record.find(";Desk\\032Receiver;_droxdisp-q._udp;local;"), std::string::npos) << record;
    // The semicolons on both sides keep the number from matching inside a longer one.
    EXPECT_NE(record.find(";" + std::to_string(port) + ";"), std::string::npos) << record;
    EXPECT_NE(record.find("\"id=6f1c2a90-aaaa-bbbb-cccc-0123456789ab\""), std::string::npos) << record;
    EXPECT_NE(record.find("\"pv=7\""), std::string::npos) << record;
    EXPECT_NE(record.find("\"qv=1\""), std::string::npos) << record;

    context->stop(false);
    // Polled, because the withdrawal has to pass through the daemon before a new listing lacks the
    // entry.
    EXPECT_TRUE(testing::eventually([&] { return browse().find("=;") == std::string::npos; },
                                    std::chrono::seconds(20)));
}

}  // namespace
}  // namespace velkora
