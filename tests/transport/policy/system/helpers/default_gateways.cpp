// Prints, for each interface named on the command line, "<name>:" and the gateways of its default routes,
// one line per interface.
#include <cstdio>
#include <string>

#include "platform/linux/net/LinuxNetworkInterfaces.h"

int main(int argc, char** argv) {
    velkora::LinuxNetworkInterfaces interfaces;
    for (int i = 1; i < argc; ++i) {
        std::string line = std::string(argv[i]) + ":";
        for (const auto& gateway : interfaces.defaultGateways(argv[i])) line += " " + gateway;
        std::printf("%s\n", line.c_str());
    }
    return 0;
}
