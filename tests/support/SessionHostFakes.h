#pragma once
// Stand-ins around the sender controller's views: a session whose commands are recorded by name, and an
// application host that does nothing but count the settings windows it was asked to show.
#include <functional>
#include <string>
#include <vector>

#include "devices/DeviceSession.h"
#include "shell/ApplicationHost.h"

namespace velkora::testing {

class RecordingSender final : public SessionSender {
public:
    explicit RecordingSender(std::vector<std::string>& calls) : calls(calls) {}
    void disconnect(std::function<void()> completion) override {
        calls.push_back("disconnect");
        completion();
    }
    void pause() override { calls.push_back("pause"); }
    void resume() override { calls.push_back("resume"); }
    void reconnectManually() override { calls.push_back("reconnectManually"); }
    std::vector<std::string>& calls;
};

class QuietHost final : public ApplicationHost {
public:
    void setActivationPolicy(ActivationPolicy) override {}
    void updateMenuBarPresence(AppPresentation) override {}
    void showSettingsWindow() override { ++settingsOpened; }
    void activateIgnoringOtherApps() override {}
    int runModalAlert(const ModalAlert&) override { return 0; }
    void watchReadable(int, std::function<void()>) override {}
    void quitEventLoop() override {}
    void exitProcess(int) override {}
    int settingsOpened = 0;
};

}  // namespace velkora::testing
