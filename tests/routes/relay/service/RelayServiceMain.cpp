// The test relay service as a process of its own, for tests that run it in a network namespace:
//   test_relay_service <listenAddress> <names> <caFile>
// listens on <listenAddress> at a free port with a certificate for the comma-separated addresses
// <names>, writes its CA certificate to <caFile>, prints "relay port=<port>" and serves until it is
// told to end (SIGTERM or SIGINT).
#include <signal.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "support/TestRelay.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: test_relay_service <listenAddress> <names> <caFile>\n";
        return 2;
    }
    velkora::testing::TestRelayOptions options;
    options.address = argv[1];
    std::stringstream names(argv[2]);
    for (std::string name; std::getline(names, name, ',');) options.names.push_back(name);
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);  // before the pool's threads start, so they inherit it
    velkora::testing::TestRelay relay(options);
    std::ofstream(argv[3]) << relay.caPem();
    std::cout << "relay port=" << relay.port() << std::endl;
    int signal = 0;
    sigwait(&ending, &signal);
    return 0;
}
