/*
 * Keeps one count behind a mutex for the whole process; take() tests the limit and adds to the
 * count under the same lock, so two threads cannot both get the last slot.
 */
#include "workspace/engine/capture/TileCaptureBudget.h"

#include <algorithm>
#include <mutex>

namespace velkora::TileCaptureBudget {
namespace {

std::mutex& budgetLock() {
    static std::mutex lock;
    return lock;
}
int64_t liveCount = 0;  // guarded by budgetLock()

}  // namespace

bool take() {
    std::lock_guard lock(budgetLock());
    if (liveCount >= kLimit) return false;
    ++liveCount;
    return true;
}

void giveBack(int64_t count) {
    std::lock_guard lock(budgetLock());
    liveCount = std::max<int64_t>(0, liveCount - count);
}

int64_t live() {
    std::lock_guard lock(budgetLock());
    return liveCount;
}

}  // namespace velkora::TileCaptureBudget
