#pragma once
// The one count of live tile captures the whole program shares, whatever engine or tile kind holds them:
// at most 16 run at once. A slot is taken before a capture starts and given back when it is dropped or
// stopped. Any thread.
#include <cstdint>

namespace velkora::TileCaptureBudget {

inline constexpr int64_t kLimit = 16;

// False when 16 captures are live already.
bool take();
// Gives `count` slots back; the count never falls below 0.
void giveBack(int64_t count = 1);
int64_t live();

}  // namespace velkora::TileCaptureBudget
