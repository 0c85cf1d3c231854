// Runs a remote-recovery run on the system's path monitor inside the network namespace it was started
// in (the test starts it under `unshare --net`): it sets up a veth pair, takes it down and up and adds a
// second one, printing after each step the path signature and how many knocks went out so far. The
// recovery's own log lines go to standard output as well.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "foundation/Executor.h"
#include "foundation/Log.h"
#include "platform/network/NetworkInterfaces.h"
#include "receiver/reconnect/ReceiverRemoteRecovery.h"

using namespace velkora;
using namespace std::chrono_literals;

namespace {

std::string signature() { return recoveryPathSignature(systemNetworkInterfaces()); }

bool run(const std::string& command) {
    if (std::system(command.c_str()) == 0) return true;
    std::cout << "command failed: " << command << std::endl;
    return false;
}

// Polls until `done` holds or 10 s went by.
template <typename Done>
void waitFor(Done done) {
    for (auto deadline = std::chrono::steady_clock::now() + 10s; !done() && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(20ms);
}

}  // namespace

int main() {
    if (!run("ip link add veth0 type veth peer name veth1 && ip link set veth0 addrgenmode none && "
             "ip link set veth1 addrgenmode none && ip addr add 10.9.0.1/24 dev veth0 && "
             "ip link set veth1 up && ip link set veth0 up"))
        return 1;
    waitFor([] { return signature() == "satisfied|veth0"; });
    std::cout << "before the run: " << signature() << std::endl;

    SerialQueue queue("receiver.video");
    std::atomic<int> knocks{0};
    ReceiverRemoteRecovery::Effects effects;
    effects.eligible = [](const std::string&) { return true; };
    effects.knock = [&knocks](const std::string&, std::function<void(RemoteKnockResult)> done) {
        ++knocks;
        done(RemoteKnockResult::of(RemoteKnockResult::Kind::unreachable));
    };
    effects.makePathMonitor = [] { return makeSystemPathMonitor(); };
    effects.pathSignature = signature;
    ReceiverRemoteRecovery::Session session;
    session.idle = [] { return true; };
    // Nothing falls due by the clock while the test runs: every knock comes from a network change.
    RemoteRecoveryPolicy::Config config;
    config.backoffMs = {600'000};
    config.minSpacingMs = 0;
    auto recovery = std::make_shared<ReceiverRemoteRecovery>(queue, effects, session, config);
    queue.sync([&] { recovery->start("peer-A"); });
    std::this_thread::sleep_for(300ms);  // the monitor's first report records where the network stands

    run("ip link set veth0 down");
    waitFor([] { return signature() == "unsatisfied|"; });
    std::this_thread::sleep_for(300ms);
    std::cout << "down: " << signature() << " knocks=" << knocks << std::endl;

    run("ip link set veth0 up");
    waitFor([&] { return knocks >= 1; });
    std::cout << "up again: " << signature() << " knocks=" << knocks << std::endl;

    run("ip link add veth2 type veth peer name veth3 && ip link set veth2 addrgenmode none && "
        "ip link set veth3 addrgenmode none && ip addr add 10.9.1.1/24 dev veth2 && "
        "ip link set veth3 up && ip link set veth2 up");
    waitFor([&] { return knocks >= 2; });
    std::cout << "second link: " << signature() << " knocks=" << knocks << std::endl;

    queue.sync([&] { recovery->stop("test over"); });
    logging::flush();
    return 0;
}
