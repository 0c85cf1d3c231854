#pragma once
// The pictures the receiver's window is handed, as the person in front of it sees them: how old each one
// is when it is shown (the sender's stamp of the picture against this computer's clock mapped onto the
// sender's), and the freezes, each a time of 250 ms or more in which no new picture came while the
// sender's picture changed. Whether it changed is the sender's word: each frame's stamps say when its
// picture went to the encoder ("cap") and, when pictures between it and the frame before were held back
// or dropped, when the sender's screen first changed after that frame ("chg"). A gap between two shown
// pictures is frozen for as long as it outlasts the sender's own stillness between them; pictures decoded
// meanwhile and never shown (late ones a newer one replaced) say the picture changed as much as a shown one.
//
// Threads: pictures are noted on the display layer's decode queue; the clock offset is given and the
// figures taken on the receiver's queue. Every access holds the lock. Reports to the diagnostics recorder,
// when one is given, as each picture is shown.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velkora {

class StreamDiagnosticsRecorder;

class ShownPictures {
public:
    static constexpr double kFreezeMs = 250;

    // One picture handed to the window: when (this computer's monotonic and wall clocks, ms) and the
    // sender's stamps of its frame (the sender's wall clock, ms), when it had them.
    struct Shown {
        double monotonicMs = 0;
        double wallMs = 0;
        std::optional<double> capturedMs;
        std::optional<double> changedMs;
    };
    // What was shown since the figures were last taken.
    struct Figures {
        int64_t freezes = 0;
        std::vector<double> agesMs;  // of each picture, once the clock offset is known
    };

    explicit ShownPictures(std::shared_ptr<StreamDiagnosticsRecorder> diagnostics = nullptr);

    // How long the sender's picture was frozen on the screen between `before` and `next`, shown one after
    // the other: the time between them that the sender's own stillness does not explain. None without the
    // stamps that tell.
    static std::optional<double> frozenBetween(const Shown& before, const Shown& next);

    // The sender's clock minus this one's (ms), as the pings measured it; none until they have.
    void useClockOffset(std::optional<double> offsetMs);
    // A frame decoded, shown or not, with the sender's stamps of it.
    void noteDecoded(std::optional<double> capturedMs, std::optional<double> changedMs);
    void noteShown(const Shown& picture);
    // A new connection, or the picture was cleared: no freeze spans the time before it.
    void restart();
    Figures take();

private:
    const std::shared_ptr<StreamDiagnosticsRecorder> diagnostics_;
    std::mutex lock_;
    std::optional<double> offsetMs_;
    std::optional<Shown> last_;
    std::optional<double> decodedChange_;  // the earliest change a frame decoded since `last_` tells
    Figures figures_;
};

}  // namespace velkora
