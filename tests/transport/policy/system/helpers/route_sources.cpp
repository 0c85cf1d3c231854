// Prints, for each numeric address named on the command line, "<address>: " and the address this machine
// sends from to reach it ("none" when no route leads there), one line per address.
#include <cstdio>
#include <string>

#include "platform/linux/net/LinuxNetworkInterfaces.h"

int main(int argc, char** argv) {
    velkora::LinuxNetworkInterfaces interfaces;
    for (int i = 1; i < argc; ++i) {
        auto source = interfaces.sourceAddressToward(argv[i], 0);
        std::printf("%s: %s\n", argv[i], source ? source->address.c_str() : "none");
    }
    return 0;
}
