// Prints the link-local scope interfaces of the network namespace it runs in, one per line.
#include <cstdio>

#include "transport/policy/LinkLocalFilters.h"

int main() {
    for (const auto& name : velkora::linkLocalScopeInterfaces()) std::printf("%s\n", name.c_str());
    return 0;
}
