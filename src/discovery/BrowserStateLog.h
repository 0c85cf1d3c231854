#pragma once
// What a local-network browser is doing, summarised for the log: one line per change of the summary
// for each browser role, so a browser that keeps reporting the same state is not logged again.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velkora {

struct BrowserStateSummary {
    enum class Phase { setup, ready, waiting, failed, cancelled, unknown };
    enum class ErrorKind { dns, tls, posix, other };
    struct Error {
        ErrorKind kind = ErrorKind::other;
        int code = 0;
        bool operator==(const Error&) const = default;
    };
    Phase phase = Phase::unknown;
    std::optional<Error> error;  // for waiting and failed, when known
    bool operator==(const BrowserStateSummary&) const = default;
};

// "discovery: browser=<role> state=<phase>", then " error=<kind>:<code>" when there is an error, and
// " policyDenied" for the DNS error that means local-network access was refused.
std::string browserStateLine(std::string_view role, const BrowserStateSummary& summary);

class BrowserStateLog {
public:
    // The line to log for this report, or none when the role's summary did not change.
    std::optional<std::string> report(const std::string& role, const BrowserStateSummary& summary);

private:
    std::map<std::string, BrowserStateSummary> last_;
};

}  // namespace velkora
