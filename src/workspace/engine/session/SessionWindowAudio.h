#pragma once
// Window-mode sound narrowed to the workspace's programs: whenever the workspace's sound sources change
// while a Window-mode capture is committed, a narrowing replaces what the carrier stream records. It
// looks up the carrier display in the capture listing (a listing at most 2 s old, else a new one within
// 30 s) and, for chosen programs, which of them play sound now; then, only if it is still the newest
// narrowing for that very stream with no start in flight, applies it and logs "workspace audio: " with
// "everything", "<n> app(s)" or "everything (apps not found)". A refused narrowing falls back to
// everything, so the device hears too much rather than nothing. A listing that fails, or a carrier that
// is not listed, changes nothing and logs nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Executor.h"
#include "workspace/engine/WindowAudioSources.h"
#include "sender/session/SenderSessionFacts.h"

namespace velkora {

class AudioApplications;
class CaptureRestartPaths;
class CaptureStream;

// What a narrowing applies to the stream (none: everything) and how the log names it.
struct WindowAudioChoice {
    std::optional<std::set<int32_t>> processes;
    std::string description;
    bool operator==(const WindowAudioChoice&) const = default;
};

// `playing` lists the processes that play sound now. Pure.
WindowAudioChoice chooseWindowAudio(const WindowAudioSources& sources, const std::vector<int32_t>& playing);

class SessionWindowAudio {
public:
    // What the narrowing asks of its session, on the sender queue.
    class Host {
    public:
        virtual ~Host() = default;
        // The session's committed capture stream: none without a stream or while a start is in flight.
        virtual std::shared_ptr<CaptureStream> committedCaptureStream() const = 0;
        virtual uint32_t captureDisplayID() const = 0;
        virtual void log(std::string_view line) = 0;
    };

    // This component while its session lives, the session kept alive while the result is held; empty once
    // the session is gone. Any thread.
    using Reach = std::function<std::shared_ptr<SessionWindowAudio>()>;

    struct Collaborators {
        const SenderSessionFacts& facts;
        std::shared_ptr<Scheduler> queue;
        Reach reach;
        // How the carrier is looked up in the capture listing; none: sound is never narrowed.
        std::shared_ptr<CaptureRestartPaths> restarts;
        // Which programs play sound now; none: sound is never narrowed to single programs.
        std::shared_ptr<AudioApplications> applications;
    };

    SessionWindowAudio(Host& host, Collaborators collaborators);

    // Keeps newly given `sources`, then narrows when the session is in Window mode with sources known and
    // a committed capture stream. On the session's queue.
    void refresh(std::optional<WindowAudioSources> sources);
    // The workspace's sources are gone with its engine: they are forgotten and a narrowing still under way
    // finds itself outdated. On the session's queue.
    void forgetSources();
    // The narrowing `generation` is the newest and `stream` is still the session's committed stream. On the
    // session's queue.
    bool isCurrent(uint64_t generation, const std::shared_ptr<CaptureStream>& stream) const;

private:
    struct Narrowing;
    static void logOnQueue(const Narrowing& n, std::string line);
    static void apply(const Narrowing& n, const WindowAudioChoice& choice);
    static void applyIfCurrent(const Narrowing& n, const WindowAudioChoice& choice);
    static void narrow(Narrowing n, CaptureRestartPaths& paths);

    Host& host_;
    const SenderSessionFacts& facts_;
    std::shared_ptr<Scheduler> queue_;
    Reach reach_;
    std::shared_ptr<CaptureRestartPaths> restarts_;
    std::shared_ptr<AudioApplications> applications_;
    // The latest sources and the generation of the newest narrowing.
    std::optional<WindowAudioSources> sources_;
    uint64_t generation_ = 0;
};

}  // namespace velkora
