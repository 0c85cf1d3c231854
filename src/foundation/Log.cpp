#include "foundation/Log.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <mutex>

#include "foundation/BundleInfo.h"
#include "foundation/Executor.h"
#include "foundation/loglines/LogRedaction.h"
#include "foundation/loglines/LogText.h"
#include "foundation/loglines/LogThrottle.h"
#include "foundation/Paths.h"
#include "foundation/RotatingLogFile.h"

namespace velkora {

namespace {

SerialQueue& logQueue() {
    static SerialQueue* queue = new SerialQueue("log");
    return *queue;
}

// Created on first use on the log queue; lives until the process ends.
RotatingLogFile& sharedLogFile() {
    static RotatingLogFile* file = new RotatingLogFile(logging::logDirectory());
    return *file;
}

// Lines waiting for the log queue. One drain job is posted per burst rather than one job per line, so
// a caller rarely pays for waking the queue; the lines still reach the file in the order of the calls.
struct PendingLines {
    std::mutex mutex;
    std::vector<std::string> lines;
    bool drainPosted = false;
};

PendingLines& pendingLines() {
    static PendingLines* pending = new PendingLines();
    return *pending;
}

void drainPendingLines() {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(pendingLines().mutex);
        lines.swap(pendingLines().lines);
        pendingLines().drainPosted = false;
    }
    if (!lines.empty()) sharedLogFile().appendAll(lines);
}

void writeAll(std::string_view line) {
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += size_t(n);
    }
}

// Standard output is rotated by no one: unless it is a terminal, which keeps only what it shows, it
// carries no more of the log than the log's own files keep (the current and the previous), then says so
// once and carries nothing more. The file keeps every line.
constexpr uint64_t kMostStandardOutputBytes = 2 * RotatingLogFile::kMaxBytes;
constexpr std::string_view kStandardOutputEnds =
    "log: standard output carries no more of this log, which goes on in the log file\n";

void writeToStandardOutput(std::string_view line) {
    static const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    if (!terminal) {
        static std::atomic<uint64_t> written{0};
        const uint64_t before = written.fetch_add(line.size());
        if (before + line.size() > kMostStandardOutputBytes) {
            if (before <= kMostStandardOutputBytes) writeAll(kStandardOutputEnds);
            return;
        }
    }
    writeAll(line);
}

void put2(char* at, int v) {
    at[0] = char('0' + v / 10);
    at[1] = char('0' + v % 10);
}

}  // namespace

namespace logging {

std::string formatLine(int64_t unixNanos, std::string_view message) {
    time_t seconds = time_t(unixNanos / 1'000'000'000);
    int millis = int((unixNanos % 1'000'000'000) / 1'000'000);
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    tm local{};
    localtime_r(&seconds, &local);
    std::string line;
    line.resize(15 + message.size() + 1);
    char* p = line.data();
    p[0] = '[';
    put2(p + 1, local.tm_hour);
    p[3] = ':';
    put2(p + 4, local.tm_min);
    p[6] = ':';
    put2(p + 7, local.tm_sec);
    p[9] = '.';
    p[10] = char('0' + millis / 100);
    put2(p + 11, millis % 100);
    p[13] = ']';
    p[14] = ' ';
    std::copy(message.begin(), message.end(), p + 15);
    p[15 + message.size()] = '\n';
    return line;
}

std::filesystem::path folderForBundleName(const std::filesystem::path& base, const std::string* bundleName) {
    // A name is used as a folder only when it begins with "Velkora" and is a single path component.
    if (bundleName && bundleName->rfind("Velkora", 0) == 0 && bundleName->find('/') == std::string::npos)
        return base / *bundleName;
    return base / "Velkora";
}

std::filesystem::path logDirectory() {
    // Kept for the life of the process, like the log's other shared state: the first write to the file
    // may run on the log queue while the process exits, after objects with static storage are gone.
    static const auto* dir = new std::filesystem::path([] {
        auto name = BundleInfo::main().string("CFBundleName");
        return folderForBundleName(paths::stateHome(), name ? &*name : nullptr);
    }());
    return *dir;
}

void flush() {
    std::promise<void> done;
    logQueue().post([&] { done.set_value(); });
    done.get_future().wait();
}

void revealLogFiles(RevealPresenter present) {
    logQueue().post([present = std::move(present)] {
        auto files = sharedLogFile().prepareReveal();
        auto folder = sharedLogFile().directory();
        MainActor::post([present, files = std::move(files), folder] { present(files, folder); });
    });
}

}  // namespace logging

namespace logging {
namespace {
thread_local PeerMessageScope* currentPeerMessage = nullptr;
}  // namespace

PeerMessageScope::PeerMessageScope(PeerLineBudget& budget, std::string_view kind, double now)
    : budget_(budget), kind_(kind), now_(now), outer_(currentPeerMessage) {
    currentPeerMessage = this;
}

PeerMessageScope::~PeerMessageScope() { currentPeerMessage = outer_; }

std::optional<std::string> PeerMessageScope::noteForLine() {
    PeerMessageScope* scope = currentPeerMessage;
    if (!scope) return std::string();
    return scope->budget_.admit(scope->kind_, scope->now_);
}

}  // namespace logging

void log(std::string_view message) {
    const auto note = logging::PeerMessageScope::noteForLine();
    if (!note) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Only the start of a long message can reach the line, and each byte stays at least one byte once
    // escaped; a generous part of it is kept for redaction, which may shorten what it replaces.
    constexpr size_t kRedactedBytes = 4 * logging::kMaxMessageBytes;
    const bool cut = message.size() > kRedactedBytes;
    std::string text = logging::escapedLogText(LogRedaction::redact(cut ? message.substr(0, kRedactedBytes) : message));
    if (cut && !text.ends_with(logging::kCutMarker)) text += logging::kCutMarker;
    text += *note;  // after any cut, so that the count always shows
    std::string line = logging::formatLine(int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec, text);
    writeToStandardOutput(line);
    bool postDrain;
    {
        std::lock_guard lock(pendingLines().mutex);
        pendingLines().lines.push_back(std::move(line));
        postDrain = !pendingLines().drainPosted;
        pendingLines().drainPosted = true;
    }
    if (postDrain) logQueue().post(drainPendingLines);
}

}  // namespace velkora
