#pragma once
// bench_endtoend's Wi-Fi case: the two programs over a link like home Wi-Fi (a shaped link of two TAP
// devices: 15 ms with 5 ms of normal jitter each way), clean first and then Wi-Fi-like back to back in one
// run of both programs: a span clean, a span at 1 % loss each way, a span at 5 %. Over TLS/TCP and over
// QUIC, in Mirror and in Window mode (one pane of the window). The sender's screen is one window of
// 1920x1080 under openbox that moves its whole picture every 1/60 s, with a frame counter across its top
// and a square in its middle that takes the next colour on each key it gets (bench/EchoWindow.h); the
// receiver's screen is 1600x1000. Once the receiver holds control and a click focused the window, each
// span has two parts: while the window moves, the counter is read off the receiver's screen about every
// millisecond; then, the window still but for its square (as while a person types), a key is typed now and
// then and its colour waited for there.
// Per span: freezes a minute (the counter on the receiver's screen stood still 250 ms or more while the
// window moved), the shown picture's age (the receiver's screen read against when the counter's frame was
// drawn, sampled evenly in time, so a freeze counts as long as it lasts) p50 and p95, typed -> echo (the
// key typed on the receiver's screen to its colour shown there) p50 and p90 with the keys that got none
// within 3 s, and the receiver's own figures from its "stats" as the sender logs them (freezes, and the
// shown picture's age p95). Targets, each MET or MISSED: freezes a minute 0 at 1 % and at most 1 at 5 %;
// typed -> echo p50 at 1 % and at 5 % within one round trip (30 ms) and 10 ms of the clean span's.
#include <filesystem>
#include <string>

namespace velkora::bench {

// `seconds`: the benchmark's length at 1080p; the spans move two thirds of it clean, twice it at 1 % and
// once at 5 %, and type half as long as they move. `only`: the runs whose name ("Wi-Fi link, TLS/TCP, Mirror", "Wi-Fi link, QUIC, Window
// mode", ...) holds it; empty: all four.
void runWifiCase(const std::filesystem::path& folder, int seconds, const std::string& only);

}  // namespace velkora::bench
