/*
 * Turns the workspace's sound sources into an audio filter on the committed capture stream.
 * `refresh` gathers what one narrowing needs into a value that is copied from step to step: the
 * display listing, the list of playing processes, a hop back to the session's queue, then the
 * filter update. The steps touch the session only on that queue and through `reach`, so a session
 * gone before the hop gets no filter change. A generation counter lets a newer narrowing outdate
 * an older one, whatever order their answers arrive in.
 */
#include "workspace/engine/session/SessionWindowAudio.h"

#include <algorithm>

#include "platform/audio/AudioApplications.h"
#include "sender/start/CaptureRestartPaths.h"
#include "sender/capture/CaptureStream.h"

namespace velkora {

namespace {

const char kTopic[] = "workspace audio: ";

}  // namespace

struct SessionWindowAudio::Narrowing {
    WindowAudioSources sources;
    std::shared_ptr<CaptureStream> stream;
    uint32_t displayID = 0;
    uint64_t generation = 0;
    Reach reach;
    std::shared_ptr<Scheduler> queue;
    std::shared_ptr<AudioApplications> applications;
};

SessionWindowAudio::SessionWindowAudio(Host& host, Collaborators collaborators)
    : host_(host),
      facts_(collaborators.facts),
      queue_(std::move(collaborators.queue)),
      reach_(std::move(collaborators.reach)),
      restarts_(std::move(collaborators.restarts)),
      applications_(std::move(collaborators.applications)) {}

void SessionWindowAudio::logOnQueue(const Narrowing& n, std::string line) {
    n.queue->post([reach = n.reach, line = std::move(line)] {
        if (auto self = reach()) self->host_.log(line);
    });
}

// Applies the choice off the queue; a refused narrowing falls back to everything.
void SessionWindowAudio::apply(const Narrowing& n, const WindowAudioChoice& choice) {
    // The outcome arrives later by callback, so the log names a choice only once the stream has
    // accepted it.
    n.stream->updateAudioFilter(choice.processes, [n, choice](std::optional<Error> error) {
        if (!error) return logOnQueue(n, kTopic + choice.description);
        logOnQueue(n, std::string(kTopic) + "narrowing failed (" + error->message + "); normal audio");
        // The result of this fallback is ignored: a second refusal is neither retried nor logged.
        n.stream->updateAudioFilter(std::nullopt, [](std::optional<Error>) {});
    });
}

// Asks the session, on its queue, whether this narrowing is still the one to apply.
void SessionWindowAudio::applyIfCurrent(const Narrowing& n, const WindowAudioChoice& choice) {
    n.queue->post([n, choice] {
        auto self = n.reach();
        // Checked here rather than in the listing callbacks, because the generation and the
        // committed stream belong to the session's queue.
        if (self && self->isCurrent(n.generation, n.stream)) apply(n, choice);
    });
}

void SessionWindowAudio::narrow(Narrowing n, CaptureRestartPaths& paths) {
    paths.listDisplays([n](CaptureRestartPaths::Listing listing) {
        if (!listing) return;
        const bool listed = std::any_of(listing->begin(), listing->end(), [&](const CaptureRestartPaths::ListedDisplay& d) {
            return d.monitor.displayID == n.displayID;
        });
        if (!listed) return;
        // Both cases are settled without knowing who plays, so they work even when there is no
        // `applications`.
        if (!n.sources.apps || n.sources.apps->empty()) return applyIfCurrent(n, chooseWindowAudio(n.sources, {}));
        if (!n.applications) return;
        n.applications->listProcesses([n](Result<std::vector<int32_t>> playing) {
            if (!playing) return;
            applyIfCurrent(n, chooseWindowAudio(n.sources, *playing));
        });
    });
}

// No app set means everything, while an empty set means silence. With apps {10, 20} and playing
// {20, 40, 20}, the set keeps 20 once and the result is "1 app(s)"; with playing {40} nothing
// matches and everything is recorded.
WindowAudioChoice chooseWindowAudio(const WindowAudioSources& sources, const std::vector<int32_t>& playing) {
    if (!sources.apps) return {std::nullopt, "everything"};
    if (sources.apps->empty()) return {std::set<int32_t>{}, "0 app(s)"};
    std::set<int32_t> found;
    for (int32_t process : playing)
        if (sources.apps->count(process)) found.insert(process);
    if (found.empty()) return {std::nullopt, "everything (apps not found)"};
    // Built before the move below, since braces evaluate left to right and `found` would already
    // be emptied.
    const std::string description = std::to_string(found.size()) + " app(s)";
    return {std::move(found), description};
}

void SessionWindowAudio::refresh(std::optional<WindowAudioSources> sources) {
    // Kept even when the checks below return early, so a later call without sources can still
    // narrow with them.
    if (sources) sources_ = std::move(sources);
    const auto stream = host_.committedCaptureStream();
    if (facts_.mode != CaptureMode::window || !sources_ || !stream) return;
    if (!restarts_) return;
    Narrowing n;
    n.sources = *sources_;
    n.stream = stream;
    n.displayID = host_.captureDisplayID();
    // If one narrowing took 4 and the next takes 5, a late answer for 4 fails `isCurrent` and is
    // dropped.
    n.generation = ++generation_;
    n.reach = reach_;
    n.queue = queue_;
    n.applications = applications_;
    narrow(std::move(n), *restarts_);
}

void SessionWindowAudio::forgetSources() {
    sources_.reset();
    ++generation_;
}

bool SessionWindowAudio::isCurrent(uint64_t generation, const std::shared_ptr<CaptureStream>& stream) const {
    // The generation alone would miss a replaced stream or a start in flight, as neither raises
    // it. `refresh` never begins with a null stream, so a null one here cannot match.
    return generation_ == generation && host_.committedCaptureStream() == stream;
}

}  // namespace velkora
