#pragma once
// One session's handling of the device's display-arrangement commands: check a request against the
// current displays, ask the owner (unless the device is always allowed), apply the new origins, and put
// them back after 15 s unless the device keeps them; revert on the device's word, on lost control and
// at the end of the session. Every step is reported in a "displayArrangeState" message and the log.
// Only one request on the whole computer at a time (the shared exclusivity).
// All methods run on the session's serial queue (`queue`); timers and the owner's answers come back
// there. The service lives in a shared_ptr: timers and answers hold it weakly.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "displays/arrangement/DisplayArrangementConfirmation.h"
#include "displays/arrangement/DisplayArrangementExclusivity.h"
#include "displays/arrangement/DisplayArrangementValidation.h"
#include "displays/arrangement/DisplayOriginConfigurator.h"
#include "displays/topology/DisplayTopologyLog.h"
#include "foundation/Executor.h"

namespace velkora {

class DisplayArrangementService : public std::enable_shared_from_this<DisplayArrangementService> {
public:
    struct Environment {
        // Sends a control message to the device (the session drops it once it is no longer live).
        std::function<void(const nlohmann::ordered_json&)> sendMessage;
        // After a revert: every display's origin now, so the session can remember its own display's place.
        std::function<void(const ArrangementOrigins&)> onArrangementRestored;
        DisplayOriginConfigurator* configurator = nullptr;
        DisplayArrangementConfirming* confirmer = nullptr;
        Scheduler* queue = nullptr;
        DisplayArrangementExclusivity* exclusivity = nullptr;
        std::string deviceName;
        std::function<uint64_t()> makeToken;  // never 0
        LogLine log;
    };

    static constexpr int kConfirmSeconds = 60;
    static constexpr int kRevertSeconds = 15;

    static std::shared_ptr<DisplayArrangementService> make(Environment environment);

    // "displayArrangeRequest". `controlStillAllowed` is asked again before anything moves.
    void handleRequest(const nlohmann::json& message, bool inputLive, bool alwaysAllowed,
                       std::function<bool()> controlStillAllowed);
    // The owner's answer for the request of `token`; ignored unless that request still waits.
    void decide(uint64_t token, DisplayArrangementDecision decision);
    // "displayArrangeKeep": `verified` = device input is live and the peer still passes its checks.
    void keep(int64_t req, bool verified);
    // "displayArrangeRevert".
    void revertRequested(int64_t req);
    // Input control or the peer's standing may have changed.
    void recheckControl();
    // The session stopped: put the displays back, withdraw the question, send nothing.
    void sessionEnded();

    enum class Phase : uint8_t { idle, confirming, applied };
    Phase phase() const { return phase_; }

    explicit DisplayArrangementService(Environment environment) : env_(std::move(environment)) {}
    // A service that goes away gives back the right to arrange, so no other session waits on it forever.
    ~DisplayArrangementService();

private:
    struct Pending {
        int64_t req = 0;
        uint64_t token = 0;
        ArrangementOrigins changes;
        ArrangementStates previous;
        ArrangementStates expected;
        std::function<bool()> controlStillAllowed;
        Timer timer;
    };
    struct Reading {
        ArrangementView view;
        ArrangementStates states;
    };

    Reading read();
    ArrangementOrigins currentOrigins();
    void reply(int64_t req, DisplayArrangeState state, std::optional<std::string> reason,
               std::optional<int64_t> revertIn = std::nullopt);
    void finish(DisplayArrangeState state, std::optional<std::string> reason);
    void allow();
    void revertApplied(const std::string& reason);
    bool restore(const ArrangementStates& baseline, bool permanently);
    void cancelTimer();
    Timer scheduleForToken(int seconds, void (DisplayArrangementService::*action)(uint64_t));
    void confirmTimedOut(uint64_t token);
    void revertTimerFired(uint64_t token);
    void logRequest(const std::string& text);

    Environment env_;
    Phase phase_ = Phase::idle;
    Pending pending_;
};

// A uniformly random token from 1 to 2^64 - 1, for the confirmation of one request.
uint64_t randomArrangementToken();

}  // namespace velkora
