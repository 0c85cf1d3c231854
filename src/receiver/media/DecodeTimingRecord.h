#pragma once
// Per-frame decode timing for the end-to-end benchmark, compiled in only by benchmark builds
// (VELKORA_DECODE_TIMING): the display path notes each sample's stamps as the frame arrives (the sender's
// wall clock when it handed the picture to its encoder and when the encoded frame left the encoder, and
// this computer's wall clock at arrival), and the layer, once the sample's picture is decoded, appends
// "<capture ms> <decoded ms> <encoded ms> <arrived ms>" (all wall-clock milliseconds) to the file the
// environment variable VELKORA_DECODE_TIMES names. Without that variable, or in any other build, nothing
// is recorded.
#include <optional>

namespace velkora {

struct CompressedVideoSample;

namespace decodetiming {

#ifdef VELKORA_DECODE_TIMING
void noteArrival(const CompressedVideoSample* sample, std::optional<double> captureMs, std::optional<double> encodedMs);
void noteDecoded(const CompressedVideoSample* sample);
#else
inline void noteArrival(const CompressedVideoSample*, std::optional<double>, std::optional<double>) {}
inline void noteDecoded(const CompressedVideoSample*) {}
#endif

}  // namespace decodetiming
}  // namespace velkora
