/*
 * Turns the workspace's sound sources into a process filter on the capture stream, through a chain
 * of asynchronous steps. SessionWindowAudio::refresh stores the sources, snapshots what the chain
 * needs into a Narrowing and raises the generation. The chain then asks for the displays, if
 * needed for the processes playing sound, makes the choice, and returns to the session's queue.
 * There isCurrent compares generation and stream, so a run overtaken by a newer refresh or a
 * replaced stream ends without effect.
 */
#include "sender/SessionWindowAudio.h"

#include <algorithm>

#include "platform/AudioApplications.h"
#include "sender/CaptureRestartPaths.h"
#include "sender/CaptureStream.h"
#include "sender/SenderSession.h"

namespace velkora {

namespace {

const char kTopic[] = "workspace audio: ";

// Copied by value into every callback of the chain, so the stream and the services stay alive
// until it ends, while the session itself is reached only through its box.
struct Narrowing {
    WindowAudioSources sources;
    std::shared_ptr<CaptureStream> stream;
    uint32_t displayID = 0;
    uint64_t generation = 0;
    std::shared_ptr<SenderSessionSelfBox> box;
    std::shared_ptr<Scheduler> queue;
    std::shared_ptr<AudioApplications> applications;
};

void logOnQueue(const Narrowing& n, std::string line) {
    SenderSession::postThroughSelfBox(n.box, *n.queue, [line = std::move(line)](SenderSession& s) { s.writeLogLine(line); });
}

// Applies the choice off the queue; a refused narrowing falls back to everything.
void apply(const Narrowing& n, const WindowAudioChoice& choice) {
    n.stream->updateAudioFilter(choice.processes, [n, choice](std::optional<Error> error) {
        if (!error) return logOnQueue(n, kTopic + choice.description);
        logOnQueue(n, std::string(kTopic) + "narrowing failed (" + error->message + "); normal audio");
        n.stream->updateAudioFilter(std::nullopt, [](std::optional<Error>) {});
    });
}

// Asks the session, on its queue, whether this narrowing is still the one to apply.
void applyIfCurrent(const Narrowing& n, const WindowAudioChoice& choice) {
    SenderSession::postThroughSelfBox(n.box, *n.queue, [n, choice](SenderSession& s) {
        if (SessionWindowAudio::isCurrent(s, n.generation, n.stream)) apply(n, choice);
    });
}

void narrow(Narrowing n, CaptureRestartPaths& paths) {
    paths.listDisplays([n](CaptureRestartPaths::Listing listing) {
        if (!listing) return;
        const bool listed = std::any_of(listing->begin(), listing->end(), [&](const CaptureRestartPaths::ListedDisplay& d) {
            return d.monitor.displayID == n.displayID;
        });
        if (!listed) return;
        // With no app set, or an empty one, the choice does not depend on who is playing, so the
        // process listing is skipped.
        if (!n.sources.apps || n.sources.apps->empty()) return applyIfCurrent(n, chooseWindowAudio(n.sources, {}));
        if (!n.applications) return;
        n.applications->listProcesses([n](Result<std::vector<int32_t>> playing) {
            if (!playing) return;
            applyIfCurrent(n, chooseWindowAudio(n.sources, *playing));
        });
    });
}

}  // namespace

// An absent set means everything, while an empty set is a real choice of no process. With apps
// {10, 20}, playing {20, 30} gives {20} and "1 app(s)"; playing {30} matches nothing and goes back
// to everything.
WindowAudioChoice chooseWindowAudio(const WindowAudioSources& sources, const std::vector<int32_t>& playing) {
    if (!sources.apps) return {std::nullopt, "everything"};
    if (sources.apps->empty()) return {std::set<int32_t>{}, "0 app(s)"};
    std::set<int32_t> found;
    for (int32_t process : playing)
        if (sources.apps->count(process)) found.insert(process);
    if (found.empty()) return {std::nullopt, "everything (apps not found)"};
    // The count must be read before `found` is moved into the result.
    const std::string description = std::to_string(found.size()) + " app(s)";
    return {std::move(found), description};
}

void SessionWindowAudio::refresh(SenderSession& s, std::optional<WindowAudioSources> sources) {
    // Stored before the tests below, so sources that arrive while no stream is committed are there
    // for a later call without sources.
    if (sources) s.windowAudio_.sources = std::move(sources);
    const auto& ownership = s.media_->ownership();
    if (s.facts_.mode != CaptureMode::window || !s.windowAudio_.sources || !ownership.stream || ownership.inFlight) return;
    if (!s.restartPaths_) return;
    Narrowing n;
    n.sources = *s.windowAudio_.sources;
    n.stream = ownership.stream;
    n.displayID = s.captureDisplayID_;
    // From here on every earlier narrowing fails isCurrent, even one whose listing has yet to
    // answer.
    n.generation = ++s.windowAudio_.generation;
    n.box = s.selfBox_;
    n.queue = s.queue_;
    n.applications = s.audioApplications_;
    narrow(std::move(n), *s.restartPaths_);
}

bool SessionWindowAudio::isCurrent(const SenderSession& s, uint64_t generation, const std::shared_ptr<CaptureStream>& stream) {
    return s.windowAudio_.generation == generation && s.media_->ownership().stream == stream && !s.media_->ownership().inFlight;
}

}  // namespace velkora
