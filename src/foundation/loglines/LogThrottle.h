#pragma once
// Keeps a misbehaving peer or a failing encoder from flooding the log. The policies only decide; their
// owner logs, schedules or stays silent. Not thread-safe: each lives on its owner's queue or lock.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/IntervalThrottle.h"

namespace velkora {

template <class Detail>
class ThrottledLogPolicy {
public:
    struct Report {
        Detail detail;
        int count = 0;
        bool operator==(const Report&) const = default;
    };
    struct ReportNow {
        Report report;
        bool operator==(const ReportNow&) const = default;
    };
    struct ScheduleAfter {
        double seconds = 0;
        bool operator==(const ScheduleAfter&) const = default;
    };
    struct Suppress {
        bool operator==(const Suppress&) const = default;
    };
    using Decision = std::variant<ReportNow, ScheduleAfter, Suppress>;

    explicit ThrottledLogPolicy(double interval = 1.0) : reports_(interval, {.letsThroughAfterTheClockWentBack = false}) {}

    // `now` is the monotonic uptime in seconds.
    Decision record(Detail detail, double now) {
        int count = (pending_ ? pending_->count : 0) + 1;
        pending_ = Report{detail, count};
        if (reports_.used()) {
            if (reportScheduled_) return Suppress{};
            if (const auto due = reports_.wait(now)) {
                reportScheduled_ = true;
                return ScheduleAfter{*due};
            }
        }
        pending_.reset();
        reports_.note(now);
        return ReportNow{Report{std::move(detail), count}};
    }

    // Called when a scheduled report falls due.
    std::optional<Report> takePending(double now) {
        reportScheduled_ = false;
        if (!pending_) return std::nullopt;
        auto report = std::move(pending_);
        pending_.reset();
        reports_.note(now);
        return report;
    }

    double interval() const { return reports_.interval(); }

private:
    IntervalThrottle<double, double> reports_;
    std::optional<Report> pending_;
    bool reportScheduled_ = false;
};

// Lines a peer can cause at will, one per message, kept apart by kind (a fixed name the owner gives each
// line it writes, never text of the peer's): up to `burst` lines of a kind per window are logged, the
// rest of that window's are left out, and the next logged line of the kind says how many were.
class PeerLineBudget {
public:
    explicit PeerLineBudget(int burst = 8, double window = 10.0) : burst_(burst), window_(window) {}

    // Whether a line of `kind` is logged now (`now`: monotonic seconds); when it is, what to add to its
    // end: nothing, or " (N more since the last report)".
    std::optional<std::string> admit(std::string_view kind, double now) {
        auto found = budgets_.find(kind);
        if (found == budgets_.end()) found = budgets_.emplace(std::string(kind), Budget{}).first;
        Budget& budget = found->second;
        if (!budget.windowStart || now - *budget.windowStart >= window_) {
            budget.windowStart = now;
            budget.logged = 0;
        }
        if (budget.logged >= burst_) {
            ++budget.left;
            return std::nullopt;
        }
        ++budget.logged;
        std::string note = budget.left > 0 ? " (" + std::to_string(budget.left) + " more since the last report)" : "";
        budget.left = 0;
        return note;
    }

    // Logs the line `make` builds through `log` when a line of `kind` is admitted; `make` runs only then.
    template <class Log, class Make>
    void log(std::string_view kind, double now, const Log& log, const Make& make) {
        if (auto note = admit(kind, now)) log(make() + *note);
    }

private:
    struct Budget {
        std::optional<double> windowStart;
        int logged = 0;  // lines logged in this window
        int left = 0;    // lines left out since the last logged one
    };
    const int burst_;
    const double window_;
    std::map<std::string, Budget, std::less<>> budgets_;
};

class UnknownControlTypeLogPolicy {
public:
    struct Log {
        std::string type;
        bool operator==(const Log&) const = default;
    };
    struct AnnounceSuppression {
        int capacity = 0;
        bool operator==(const AnnounceSuppression&) const = default;
    };
    struct Ignore {
        bool operator==(const Ignore&) const = default;
    };
    using Decision = std::variant<Log, AnnounceSuppression, Ignore>;

    explicit UnknownControlTypeLogPolicy(int capacity = 16) : capacity_(capacity) {}

    Decision decide(const std::string& type) {
        if (loggedTypes_.count(type)) return Ignore{};
        if (int(loggedTypes_.size()) < capacity_) {
            loggedTypes_.insert(type);
            return Log{type};
        }
        if (!reportedSuppression_) {
            reportedSuppression_ = true;
            return AnnounceSuppression{capacity_};
        }
        return Ignore{};
    }

private:
    int capacity_;
    std::set<std::string> loggedTypes_;
    bool reportedSuppression_ = false;
};

}  // namespace velkora
