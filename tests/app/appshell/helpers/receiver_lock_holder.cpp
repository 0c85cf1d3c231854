// Takes the receiver ownership lock of this user (as the receiver role does), prints "held" and keeps it
// until it is terminated.
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "shell/ReceiverOwnershipLock.h"

int main() {
    velkora::ReceiverOwnershipLock lock;
    if (lock.acquireReceiverOwnershipLock().kind != velkora::ReceiverLockAcquisition::Kind::acquired) {
        std::puts("not held");
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    for (;;) pause();
}
