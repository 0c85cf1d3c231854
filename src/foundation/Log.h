#pragma once
// The one diagnostic log of the program. Each call prints "[HH:mm:ss.SSS] " + the redacted message to
// standard output at once and appends it, on the "log" queue, to the rotating log file in the user's
// log folder. Standard output that is no terminal carries no more of it than the log's files keep
// (twice RotatingLogFile::kMaxBytes), then one line that says so, and nothing after. No levels: the first word of a message names its topic. Whatever a caller passes makes one
// line: control characters and bytes that are not UTF-8 are escaped and a long message is cut (see
// LogText.h).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora {

class PeerLineBudget;

void log(std::string_view message);

namespace logging {

// While one lives on a thread, every line logged on that thread is one a peer's message caused: it is
// logged only while `budget` admits lines of `kind` (a fixed name the owner gives the message, never text
// of the peer's), with the count of those left out since added to its end, so that a peer sending the
// same message over and over cannot fill the log. Scopes nest; the innermost counts. Lines the message
// causes later, on other queues, are their owners' to pace.
class PeerMessageScope {
public:
    // `now`: monotonic seconds. `budget` and `kind` outlive the scope.
    PeerMessageScope(PeerLineBudget& budget, std::string_view kind, double now);
    ~PeerMessageScope();
    PeerMessageScope(const PeerMessageScope&) = delete;
    PeerMessageScope& operator=(const PeerMessageScope&) = delete;

    // What the scope on this thread adds to the end of a line logged now: none when its budget leaves the
    // line out, nothing or the count of lines left out since when it is logged, nothing when no scope lives.
    static std::optional<std::string> noteForLine();

private:
    PeerLineBudget& budget_;
    std::string_view kind_;
    double now_;
    PeerMessageScope* outer_;
};

// "[HH:mm:ss.SSS] " + message + "\n", with the wall-clock time `unixNanos` in the local time zone.
std::string formatLine(int64_t unixNanos, std::string_view redactedMessage);

// The log folder: $XDG_STATE_HOME, then the bundle name when it begins with "Velkora", else "Velkora".
std::filesystem::path logDirectory();
std::filesystem::path folderForBundleName(const std::filesystem::path& base, const std::string* bundleName);

// Waits until every line posted so far has reached the file (tests and orderly shutdown).
void flush();

// Collects the log files to show (current, then previous; an empty current log is created when none
// exists) on the log queue, then calls `present` on the main actor with the files, or with none and
// the folder to open instead.
using RevealPresenter = std::function<void(const std::vector<std::filesystem::path>& files,
                                           const std::filesystem::path& folder)>;
void revealLogFiles(RevealPresenter present);

}  // namespace logging
}  // namespace velkora
