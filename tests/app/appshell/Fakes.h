/*
 * Replaces the host, senders, receiver sessions and the pairing listener with objects that record
 * their calls, and the termination signal with a pipe. The recording fakes hold the EventLog by
 * reference, so one log shows the order across several of them and must outlive them. Completions
 * are stored rather than run, which leaves the test to decide when, or whether, a disconnect or a
 * stop finishes.
 */
#pragma once
// Recording stand-ins for the windowing side, the screen lock, senders and receiver sessions.
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/controller/SenderController.h"
#include "support/FakeScreenLocker.h"
#include "platform/session/TerminationSignal.h"
#include "receiver/role/ReceiverController.h"
#include "shell/ApplicationHost.h"

namespace velkora::testing {

// Every call lands in `events`, in order, as one short line.
using EventLog = std::vector<std::string>;

class FakeHost final : public ApplicationHost {
public:
    explicit FakeHost(EventLog& events) : events(events) {}
    void setActivationPolicy(ActivationPolicy policy) override { events.push_back("policy " + std::string(rawValue(policy))); }
    void updateMenuBarPresence(AppPresentation presentation) override { events.push_back("menuBar " + std::string(rawValue(presentation))); }
    void showSettingsWindow() override { events.push_back("settings window"); }
    void activateIgnoringOtherApps() override {}
    // Answers are button indexes taken from the front of alertAnswers, one per alert. With the
    // list empty the answer is 0, the first button, so a test need not queue anything to get past
    // an alert.
    int runModalAlert(const ModalAlert& alert) override {
        alerts.push_back(alert);
        events.push_back("alert " + alert.message);
        int answer = alertAnswers.empty() ? 0 : alertAnswers.front();
        if (!alertAnswers.empty()) alertAnswers.erase(alertAnswers.begin());
        return answer;
    }
    // Keyed by descriptor: watching the same one again replaces its callback. Nothing here polls,
    // so a callback runs when the test side calls it.
    void watchReadable(int fd, std::function<void()> onReadable) override { watchers[fd] = std::move(onReadable); }
    void quitEventLoop() override { events.push_back("quit event loop"); }
    // Returns to the caller, unlike a real exit, so code after the call still runs and a second
    // exit would show as a second line.
    void exitProcess(int status) override { events.push_back("exit " + std::to_string(status)); }

    EventLog& events;
    std::vector<ModalAlert> alerts;
    std::vector<int> alertAnswers;
    std::map<int, std::function<void()>> watchers;
};

// A termination signal made of a pipe: `raise` makes it readable. As with the real signal descriptor,
// reading never waits: consuming when nothing was raised reports false instead of blocking the test.
class PipeSignal final : public platform::TerminationSignal {
public:
    PipeSignal() {
        int fds[2];
        // Non-blocking mode is what makes consume() report false on an empty pipe. A failed pipe2
        // leaves both descriptors at -1.
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            readFd = fds[0];
            writeFd = fds[1];
        }
    }
    ~PipeSignal() override {
        ::close(readFd);
        ::close(writeFd);
    }
    int fd() const override { return readFd; }
    bool consume() override {
        char byte;
        // Takes one byte, so each raise() is matched by one consume(): after two raises, two calls
        // report true and the third false.
        return ::read(readFd, &byte, 1) == 1;
    }
    bool raise() { return ::write(writeFd, "x", 1) == 1; }
    int readFd = -1, writeFd = -1;
};

class FakeSender final : public SessionSender {
public:
    FakeSender(std::string name, EventLog& events) : name(std::move(name)), events(events) {}
    void disconnect(std::function<void()> completion) override {
        events.push_back("disconnect " + name);
        pending = std::move(completion);
    }
    void pause() override { events.push_back("pause " + name); }
    void resume() override { events.push_back("resume " + name); }
    void reconnectManually() override { events.push_back("reconnect " + name); }
    void start() override { events.push_back("start " + name); }
    void stop() override { events.push_back("stop " + name); }
    bool holdsInputGrant() const override { return false; }
    // The flag prints as 1 or 0, so switching video on logs "desired video 1" and the name.
    void setDesiredVideoEnabled(bool enabled) override { events.push_back("desired video " + std::to_string(enabled) + " " + name); }
    void turnVideoOffThen(std::function<void()> completion) override {
        events.push_back("video off " + name);
        pending = std::move(completion);
    }
    void stopCapture(std::function<void()> completion) override {
        events.push_back("stop capture " + name);
        pending = std::move(completion);
    }
    void sendInputReset() override { events.push_back("input reset " + name); }
    void sendAllowInputState() override { events.push_back("allow input state " + name); }
    // The policy and both flags are left out of the line, so a test sees that a permit was set but
    // not which one.
    void setLockScreenPermit(PeerInputRequestPolicy, bool, bool) override { events.push_back("lock screen permit " + name); }
    void resolveSenderApproval(bool approved) override { events.push_back("approval " + std::to_string(approved) + " " + name); }
    void resendDisplayModeState() override { events.push_back("display mode " + name); }
    void sendMirrorUnavailable() override { events.push_back("mirror unavailable " + name); }
    void switchTransport(SenderTransport) override { events.push_back("switch transport " + name); }
    std::string name;
    EventLog& events;
    // One slot serves disconnect, turnVideoOffThen and stopCapture, so a later call overwrites a
    // completion that was not yet run.
    std::function<void()> pending;
};

class FakeReceiverSession final : public ReceiverSession {
public:
    explicit FakeReceiverSession(EventLog& events) : events(events) {}
    void stop(std::function<void()> finished) override {
        events.push_back("receiver session stop");
        pendingStop = std::move(finished);
    }
    void finishStop() {
        // The slot is emptied before the callback runs, so a stop() made from inside it keeps its
        // new completion. A second finishStop(), or one with no stop pending, does nothing.
        if (auto done = std::exchange(pendingStop, nullptr)) done();
    }
    void useAdvertisedName(const std::string& name) override { events.push_back("receiver name " + name); }
    void useAudioPreferred(bool preferred) override {
        events.push_back(std::string("receiver audio ") + (preferred ? "on" : "off"));
    }
    void screenParametersChanged() override { events.push_back("receiver screens changed"); }
    void useExtendInstead() override { events.push_back("receiver extends instead"); }
    void waitForMirrorDisplay() override { events.push_back("receiver waits for mirror"); }
    EventLog& events;
    std::function<void()> pendingStop;
};

class FakePairingListener final : public PairingListenerHandle {
public:
    explicit FakePairingListener(EventLog& events) : events(events) {}
    void cancel() override { events.push_back("pairing listener cancelled"); }
    EventLog& events;
};

}  // namespace velkora::testing
