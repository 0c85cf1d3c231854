#pragma once
// A request of this device to move the sender's displays, as far as the sender answers it: the number of
// the current request, what came of it so far, and a watchdog that ends it as failed when the sender
// never gives a final answer (70 s while its owner is asked to confirm; the revert time and 10 s more
// once it applied the arrangement). Only the current request's answers count; a final one ends the
// watchdog and asks for a fresh window catalog (the displays moved). No view of this receiver starts an
// arrangement yet, so the sender's answers find no current request and change nothing. Main actor only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "displays/arrangement/DisplayArrangeMessages.h"
#include "foundation/Executor.h"

namespace velkora {

struct DisplayArrangeStatus {
    struct Applied {
        double revertAt = 0;  // on the model's clock: when the sender puts the displays back unless kept
        bool operator==(const Applied&) const = default;
    };
    struct Finished {
        DisplayArrangeState state = DisplayArrangeState::failed;
        std::optional<std::string> reason;
        // The reason compares by canonical equivalence.
        bool operator==(const Finished& other) const;
    };
    struct Sending {
        bool operator==(const Sending&) const = default;
    };
    struct AwaitingConfirm {
        bool operator==(const AwaitingConfirm&) const = default;
    };
    struct Keeping {
        bool operator==(const Keeping&) const = default;
    };
    struct Reverting {
        bool operator==(const Reverting&) const = default;
    };
    std::variant<Applied, Finished, Sending, AwaitingConfirm, Keeping, Reverting> value;
    // The same case with an equal payload.
    bool operator==(const DisplayArrangeStatus&) const = default;
    bool finished() const { return std::holds_alternative<Finished>(value); }
};

class DisplayArrangementRequest {
public:
    static constexpr Duration kConfirmWait = std::chrono::seconds(70);
    static constexpr Duration kAfterRevert = std::chrono::seconds(10);
    static constexpr int64_t kDefaultRevertSeconds = 15;

    struct Link {
        std::function<bool(const nlohmann::ordered_json&)> send;
        std::function<void()> announceChange;
        std::function<double()> now;  // seconds on the model's clock
    };

    DisplayArrangementRequest(Scheduler& main, Link link);
    ~DisplayArrangementRequest();
    DisplayArrangementRequest(const DisplayArrangementRequest&) = delete;
    DisplayArrangementRequest& operator=(const DisplayArrangementRequest&) = delete;

    // A new request: its number (one more than the last, from 1), its status `sending`. The caller sends
    // the request under that number.
    int64_t begin();
    // The sender's "displayArrangeState" (the caller tells the observers); an answer to another request
    // than the current one changes nothing.
    void apply(const DisplayArrangeStateMessage& state);
    // Ends `request` as failed `after` from now unless it has ended by then; arming again replaces the watch.
    void armWatchdog(int64_t request, Duration after);
    // The connection went: the watchdog stops and an unfinished request ends as failed (the caller tells
    // the observers).
    void connectionEnded();

    std::optional<int64_t> request() const { return request_; }
    const std::optional<DisplayArrangeStatus>& status() const { return status_; }

private:
    void announce() const;

    Scheduler& main_;
    Link link_;
    int64_t last_ = 0;
    std::optional<int64_t> request_;
    std::optional<DisplayArrangeStatus> status_;
    Timer watchdog_;
    std::shared_ptr<DisplayArrangementRequest*> self_ = std::make_shared<DisplayArrangementRequest*>(this);
};

}  // namespace velkora
