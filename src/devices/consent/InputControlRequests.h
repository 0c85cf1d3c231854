#pragma once
// The sender role's answers to devices asking for control of this computer (main actor). A device's
// stored policy answers at once when it allows or refuses; a device whose policy is to ask is put to the
// owner in the one input-control question, at most one waiting request per session. While the screen is
// locked nobody is asked: such a device is granted control only by redeeming the hand-off its switch to
// Mirror left. Nothing is granted while input is switched off or this login session is not on
// the console. After "not now"
// neither that session nor that device is put to the owner again for 30 seconds: their requests go
// unanswered meanwhile, so a flood of requests shows one question at most. "Allow for This Session" is
// the owner's answer for the device's session as a whole: its later requests, on any of its connections
// and after its restarts, are granted without a question while the session keeps that grant.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "devices/consent/InputControlPrompt.h"
#include "foundation/Executor.h"
#include "platform/lock/LockScreenAdmission.h"

namespace velkora {

class UserDefaults;

// What the session tells its device on the connection the request came on.
enum class InputRequestAnswer : uint8_t { grant, requesting, notAllowed, requestsDisabled };
using InputRequestReply = std::function<void(InputRequestAnswer)>;

// The session a request came from.
struct InputControlAsker {
    std::string sessionID;
    std::optional<std::string> peerID;  // from the device's hello; none: the request goes unanswered
    std::string name;
};

class InputControlRequests {
public:
    static constexpr Duration kCooldown = std::chrono::seconds(30);

    class Host {
    public:
        // Whether the session still exists and is the current one of its device.
        virtual bool isCurrentSession(const std::string& sessionID) const = 0;
        // Whether the owner lets devices control this computer at all (the input switch).
        virtual bool inputSwitchedOn() const = 0;
        // Whether this login session is on the console; one switched out has nobody in front of its screen.
        virtual bool onConsole() const = 0;
        // Whether this computer's screen is unlocked: nobody is asked in front of a locked screen.
        virtual bool screenUnlocked() const = 0;
        // The device asks for control while the screen is locked (its policy is to ask, input is on and
        // this login session is on the console): uses up its lock-screen hand-off, if it holds one, and
        // tells the session's sender what the device may do at the lock screen now. True when the hand-off
        // was redeemed.
        virtual bool redeemLockScreenHandoff(const std::string& sessionID, const std::string& peerID) = 0;
        // Stores the owner's lasting answer for the device, refreshing what its live sessions know of it
        // (the store may refuse "always allow" while another device holds control). False when refused.
        virtual bool storeInputPolicy(const std::string& peerID, PeerInputRequestPolicy policy) = 0;
        // The owner allowed the session's device control for the session; and whether it still does.
        virtual void allowControlForSession(const std::string& sessionID) = 0;
        virtual bool controlAllowedForSession(const std::string& sessionID) const = 0;

    protected:
        ~Host() = default;
    };

    InputControlRequests(Host& host, UserDefaults& defaults, Scheduler& main);
    ~InputControlRequests();
    InputControlRequests(const InputControlRequests&) = delete;
    InputControlRequests& operator=(const InputControlRequests&) = delete;

    // The one question to the owner; its `onPending` is the owner's to set (it shows the panel).
    const std::shared_ptr<InputControlRequestPromptModel>& prompt() const { return prompt_; }

    // The device of `asker` asks for control; `reply` carries every answer to it.
    void requested(const InputControlAsker& asker, InputRequestReply reply);
    // The session of `asker` has a new connection and its device held control on the last one: `grant`
    // runs when a request of the device would be granted without a question (its policy always allows
    // it, or the owner's grant for the session holds) and nothing stands against it now (input on, this
    // login session on the console, the screen unlocked); the log says why not else.
    void carried(const InputControlAsker& asker, const std::function<void()>& grant);
    // The device withdrew its request (or its session's input authority was reset): a waiting question
    // of the session ends and its late answer changes nothing.
    void withdrawn(const std::string& sessionID);
    // The session is gone: its question ends and its requests are forgotten.
    void sessionRemoved(const std::string& sessionID);

private:
    void answered(const std::string& sessionID, const std::string& peerID, uint64_t generation,
                  InputControlRequestDecision decision, const InputRequestReply& reply);

    Host& host_;
    UserDefaults& defaults_;
    Scheduler& main_;
    std::shared_ptr<InputControlRequestPromptModel> prompt_;
    std::map<std::string, InputControlRequestLifecycle> lifecycles_;  // by session id
    InputControlRequestCooldowns cooldowns_;
    std::shared_ptr<InputControlRequests*> self_ = std::make_shared<InputControlRequests*>(this);
};

}  // namespace velkora
