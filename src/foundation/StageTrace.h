#pragma once
// The moments an input and the picture it brings pass the stages of both programs (a key sent, injected,
// a window's damage, a capture, a composite, a paint), for the end-to-end benchmarks, compiled in only by
// benchmark builds (VELKORA_STAGE_TRACE): each mark appends "<stage> <wall-clock ms> <detail>" to the file
// the environment variable VELKORA_STAGE_TRACE names, so that a benchmark lays one key's way through them
// beside its own times. Without that variable, or in any other build, a mark does nothing. Any thread.
#include <cstdint>

namespace velkora::stagetrace {

// `stage` is a word without spaces; `detail` tells marks of one stage apart (a window's number), or 0.
void mark(const char* stage, uint64_t detail = 0);

}  // namespace velkora::stagetrace
