// Tries to take the receiver ownership lock under the given root and prints the outcome:
// "acquired", "heldElsewhere" or "problem <case>".
#include <cstdio>

#include "shell/ReceiverOwnershipLock.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    velkora::ReceiverOwnershipLock lock(argv[1], {"Velkora"});
    auto result = lock.acquireReceiverOwnershipLock();
    switch (result.kind) {
        case velkora::ReceiverLockAcquisition::Kind::acquired: std::puts("acquired"); break;
        case velkora::ReceiverLockAcquisition::Kind::heldElsewhere: std::puts("heldElsewhere"); break;
        case velkora::ReceiverLockAcquisition::Kind::problem: std::printf("problem %s\n", result.problem->caseName().c_str()); break;
    }
    return 0;
}
