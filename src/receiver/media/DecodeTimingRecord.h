#pragma once
// Per-frame decode timing for the end-to-end benchmark, compiled in only by benchmark builds
// (VELKORA_DECODE_TIMING): the presenter notes each sample's capture stamp (the sender's wall clock) as it
// hands the sample to the display layer, and the layer, once the sample's picture is decoded, appends
// "<capture ms> <decoded ms>" (both wall-clock milliseconds) to the file the environment variable
// VELKORA_DECODE_TIMES names. Without that variable, or in any other build, nothing is recorded.
#include <optional>

namespace velkora {

struct CompressedVideoSample;

namespace decodetiming {

#ifdef VELKORA_DECODE_TIMING
void noteCapture(const CompressedVideoSample* sample, std::optional<double> captureMs);
void noteDecoded(const CompressedVideoSample* sample);
#else
inline void noteCapture(const CompressedVideoSample*, std::optional<double>) {}
inline void noteDecoded(const CompressedVideoSample*) {}
#endif

}  // namespace decodetiming
}  // namespace velkora
