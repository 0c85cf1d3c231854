#pragma once
// The receiver's settings pages in the running program: each is built from the receiver role's running
// session, and its choices go to whichever session runs when they are made (none: they go nowhere). While
// the role does not run, a page says so.
#include "settings/ReceiverStreamingPage.h"

namespace velkora {

class ReceiverAdaptiveState;
class ReceiverController;
class UserDefaults;

class RunningReceiverPages final : private ReceiverStreamingHost {
public:
    RunningReceiverPages(ReceiverController& controller, UserDefaults& defaults, ReceiverAdaptiveState& adaptive)
        : controller_(controller), defaults_(defaults), adaptive_(adaptive) {}

    // The page titled `title`: the receiver's streaming sections, or the note that the receiver is not running.
    SettingsPage streamingPage(const std::string& title);

private:
    void requestStreamingProfile(const std::string& profile, const std::string& customFrameRate) override;
    void sendStreamingPriority(const std::string& priority) override;
    void requestMaxFPS(bool enabled, int64_t maxFPS) override;
    void resyncAudio() override;
    void setAudioPreferred(bool preferred) override;
    void setAVSyncOffset(int64_t milliseconds) override;

    ReceiverController& controller_;
    UserDefaults& defaults_;
    ReceiverAdaptiveState& adaptive_;
};

}  // namespace velkora
