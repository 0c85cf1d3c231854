#pragma once
// Asking this computer's owner whether a device may control it. One question is on screen at a time for
// the whole program: a second request while one is open is answered "not now" without a question. A
// question ends through `resolve` only: by the owner's answer, by closing its panel, by its session
// ending, or after 45 seconds without an answer. Main actor only.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Executor.h"

namespace velkora {

// The owner's answer.
enum class InputControlRequestDecision : uint8_t { notNow, allowSession, neverAllowRequests, alwaysAllowDevice };
// The answer's name as log lines print it ("notNow", "allowSession", ...).
std::string_view decisionName(InputControlRequestDecision decision);

// The question shown: which session (its id), which device, under which name, and the request
// generation of that session it belongs to.
struct PendingInputControlRequest {
    std::string id;
    std::string peerID;
    std::string name;
    uint64_t generation = 0;
    bool operator==(const PendingInputControlRequest&) const = default;
};

// One session's requests: at most one waits at a time, and after "not now" none is asked for a while.
struct InputControlRequestLifecycle {
    bool isPending = false;
    uint64_t generation = 0;
    std::optional<Instant> cooldownUntil;

    // The new request's generation; none while one waits or while the cool-down runs.
    std::optional<uint64_t> begin(Instant now);
    bool operator==(const InputControlRequestLifecycle&) const = default;
};

// The devices whose requests are not put to the owner until a moment, across their sessions.
struct InputControlRequestCooldowns {
    std::map<std::string, Instant> until;

    // Keeps only the entries still to come.
    void prune(Instant now);
    bool operator==(const InputControlRequestCooldowns&) const = default;
};

class InputControlRequestPromptModel {
public:
    static constexpr Duration kTimeout = std::chrono::seconds(45);
    using Answer = std::function<void(InputControlRequestDecision)>;

    explicit InputControlRequestPromptModel(Scheduler& main);
    ~InputControlRequestPromptModel();
    InputControlRequestPromptModel(const InputControlRequestPromptModel&) = delete;
    InputControlRequestPromptModel& operator=(const InputControlRequestPromptModel&) = delete;

    // A question came on screen.
    std::function<void(const PendingInputControlRequest&)> onPending;

    // Asks the owner about `request`; `answer` gets the decision once. With another question open it gets
    // "not now" at once.
    void request(PendingInputControlRequest request, Answer answer);
    // Answers the open question; without one the answer is only logged. Reasons: "userDecision",
    // "windowClosed", "sessionEnded", "timeout".
    void resolve(InputControlRequestDecision decision, std::string_view reason);
    // Ends the open question with "not now" when it belongs to session `sessionID`.
    void endForSession(const std::string& sessionID);

    const std::optional<PendingInputControlRequest>& pending() const { return pending_; }
    using ObserverID = uint64_t;
    // `observer` runs after each change of `pending`.
    ObserverID observe(std::function<void()> observer);
    void unobserve(ObserverID id);

private:
    void changed();

    Scheduler& main_;
    std::optional<PendingInputControlRequest> pending_;
    Answer decision_;
    Timer timeout_;
    std::vector<std::pair<ObserverID, std::function<void()>>> observers_;
    ObserverID nextObserver_ = 1;
};

}  // namespace velkora
