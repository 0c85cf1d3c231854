#pragma once
// The text caret follower: while the device's keyboard is open it reads the focused caret on the reader
// queue at a measured pace (every 0.3 s, every 0.1 s while keys come and for a second after, never sooner
// than 50 ms after a key), and sends it whenever it moved or appeared or went. Every stop begins a new
// generation: a read still running then is dropped when it lands.
//
// Thread contract: everything but the read itself runs on the hooks' owner queue.
#include <cstdint>
#include <memory>
#include <optional>

#include "input/TextCaretFollower.h"
#include "platform/input/FocusedCaretReader.h"

namespace velkora {

// When the caret is read next; times are seconds of the follower's clock.
struct TextCaretSchedule {
    std::optional<double> lastReadAt;
    std::optional<double> lastInputAt;
    std::optional<double> inputDueAt;
    bool operator==(const TextCaretSchedule&) const = default;

    // Whether to read at `now`; a yes counts as the read.
    bool shouldRead(double now);
    // A key was typed at `now`.
    void noteInput(double now);
};

class ScheduledTextCaretFollower final : public TextCaretFollower,
                                         public std::enable_shared_from_this<ScheduledTextCaretFollower> {
public:
    static std::shared_ptr<ScheduledTextCaretFollower> make(std::shared_ptr<FocusedCaretReader> reader,
                                                            TextCaretFollowerHooks hooks);
    ~ScheduledTextCaretFollower() override;

    void setKeyboardOpen(bool open) override;
    void noteInput() override;
    void stop() override;

    // Runs one tick now, as the timer does.
    void tick();

private:
    ScheduledTextCaretFollower(std::shared_ptr<FocusedCaretReader> reader, TextCaretFollowerHooks hooks)
        : reader_(std::move(reader)), hooks_(std::move(hooks)) {}
    void armTimer();
    void deliver(uint64_t generation, std::optional<ScreenRect> caret);
    void sendWhenChanged(std::optional<ScreenRect> caret);

    std::shared_ptr<FocusedCaretReader> reader_;
    TextCaretFollowerHooks hooks_;
    bool keyboardOpen_ = false;
    Timer timer_;
    TextCaretSchedule schedule_;
    bool readInFlight_ = false;
    uint64_t generation_ = 0;
    // Outer none: nothing sent yet; inner none: "no caret" was sent.
    std::optional<std::optional<ScreenRect>> lastSent_;
};

}  // namespace velkora
