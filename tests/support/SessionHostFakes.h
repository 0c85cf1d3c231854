#pragma once
// Stand-ins around the shell's views: a session whose commands are recorded by name, an application host
// that does nothing but count the settings windows it was asked to show, and a software updater whose
// "can check" state the test switches.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/DeviceSession.h"
#include "shell/ApplicationHost.h"
#include "shell/SoftwareUpdate.h"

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

class SwitchableUpdater final : public SoftwareUpdater {
public:
    bool canCheckForUpdates() const override { return canCheck; }
    std::shared_ptr<void> observeCanCheckForUpdates(Observer o) override {
        observer = std::move(o);
        observer(canCheck);
        return std::shared_ptr<void>(nullptr, [this](void*) { observer = nullptr; });
    }
    bool sessionInProgress() const override { return false; }
    void checkForUpdates() override { ++checks; }
    void set(bool value) {
        canCheck = value;
        if (observer) observer(value);
    }
    bool canCheck = false;
    Observer observer;
    int checks = 0;
};

}  // namespace velkora::testing
