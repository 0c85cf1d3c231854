// Prints the addresses the receiver's hello would list on this machine, one per line.
#include <iostream>

#include "receiver/hello/ReachableAddresses.h"

int main() {
    for (const auto& address : velkora::reachableLocalAddresses(velkora::systemNetworkInterfaces().addresses()))
        std::cout << address << "\n";
    return 0;
}
