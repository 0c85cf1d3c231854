#pragma once
// The screen capture of one PipeWire video stream, whoever offers the stream: the stream (PipeWireStream)
// is consumed on a serial queue of the capture's own, the newest picture that came waits there for the
// next tick, and the tick delivers it (an idle sample when none came). Starts, new configurations and
// stops keep the order and the stop contract of ScreenCaptureStream. What differs per offerer is the
// source's (PipeWireCaptureSource): how the stream is obtained, what its session tells between pictures,
// and the texts of its failures; the pace (PipeWireCapturePace) says how the offerer's stream is ticked.
// A stream that stops, a session that ends and a start that cannot finish end the capture through
// `onStopped` (or the start's answer); the owner starts a new one. A start under way when the capture is
// stopped is answered all the same, once, as stopped, after its source let go of what it obtained; a
// source that waits for its offerer's answer then has that wait cut short (see `cancel`).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Clock.h"
#include "platform/capture/ScreenCapture.h"
#include "platform/linux/pipewire/PipeWireStream.h"

namespace velkora {

class SerialQueue;

// What a source is given to open its stream with.
struct PipeWireCaptureOpening {
    ScreenCaptureConfiguration configuration;
    PipeWireStreamEvents events;        // the stream's events go here, on `queue`
    std::weak_ptr<SerialQueue> queue;   // the capture's; gone once the capture is
    std::function<bool()> stopped;      // whether the capture was stopped meanwhile (an answer may take long)
    // For a source that can tell: call on `queue` when the session may have ended; the capture reads
    // `sessionEnd` then (see the pace's `sessionTellsNews`).
    std::function<void()> sessionNews;
};

// The options of a stream the capture consumes: `nodeID` at the configuration's pool depth.
PipeWireStreamOptions pipeWireCaptureStreamOptions(uint32_t nodeID, const ScreenCaptureConfiguration& configuration);

// How one offerer's stream is obtained and watched. Called only on the capture's queue.
class PipeWireCaptureSource {
public:
    virtual ~PipeWireCaptureSource() = default;
    // Obtains the stream and opens it with the opening's events; may block the capture's queue while the
    // offerer answers. A failure is the start's answer.
    virtual std::optional<Error> open(PipeWireCaptureOpening opening) = 0;
    // Lets go of the stream and its session; safe to repeat, and after a failed open.
    virtual void close() = 0;
    // Cuts short an open that waits for the offerer's answer (it then fails at once) and any later one;
    // the capture was stopped. The one call of a source that comes from any thread, during `open` too.
    virtual void cancel() {}
    // Why the session ended, read between pictures (see the pace); none while it lives.
    virtual std::optional<Error> sessionEnd() = 0;
    // Why a start still waits for its stream (the error the start fails with when the pace's wait runs
    // out); none once the stream runs, which is at once unless the source waits for a format.
    virtual std::optional<Error> awaitingStream() const { return std::nullopt; }
    // Whether a new configuration needs the stream obtained anew.
    virtual bool reopensFor(const ScreenCaptureConfiguration& from, const ScreenCaptureConfiguration& to) const {
        (void)from;
        (void)to;
        return false;
    }
    // A frame as it came, before its picture is kept (for what the source reads from its metadata).
    virtual void sawFrame(const PipeWireFrame& frame) { (void)frame; }
    // The error the capture ends with, from the one that ended it.
    virtual Error endOf(Error error) { return error; }
    // A start that opened but then failed while it waited for its stream.
    virtual void startFailed(const Error& error) { (void)error; }
};

struct PipeWireCapturePace {
    std::string queueName;
    // A producer that sends a picture only when the screen changed is ticked by its pictures: while they
    // come a tick at the minimum frame interval delivers the newest; a still screen is ticked only at
    // each reading of the session (an idle sample each; not at all when the session tells its news) until
    // the next picture, which is delivered one frame interval after the tick before it. Otherwise a tick comes every minimum frame interval.
    bool tickedByPictures = false;
    // How often the session is read at ticks; zero: at every tick.
    Duration sessionReadEvery{};
    // The source tells when its session may have ended (the opening's `sessionNews`): a still screen is
    // then not ticked to read the session, and is left alone until a picture or the news comes.
    bool sessionTellsNews = false;
    // How long a stream that stopped waits, over the next ticks, for the session's own news (which tells
    // better what happened) before it ends the capture; zero: it ends the capture at once.
    Duration streamEndWait{};
    // How long a start waits for its stream while the source says it is not running yet.
    Duration streamStartWait{};
    // Whether `stop` returns only once the session is let go of (so that the display is free for the
    // next), a new configuration under way then still answered; otherwise the session is let go of on the
    // capture's queue after the start's cut-short wait for an answer, and nothing but the answer of a
    // start under way is delivered once the stop was asked for. A start under way is answered either way.
    bool stopWaitsForClose = true;
};

class PipeWireScreenCapture final : public ScreenCaptureStream {
public:
    PipeWireScreenCapture(std::unique_ptr<PipeWireCaptureSource> source, PipeWireCapturePace pace,
                          const ScreenCaptureConfiguration& configuration, ScreenCaptureOutput output,
                          std::shared_ptr<Executor> outputExecutor);
    ~PipeWireScreenCapture() override;
    PipeWireScreenCapture(const PipeWireScreenCapture&) = delete;
    PipeWireScreenCapture& operator=(const PipeWireScreenCapture&) = delete;

    void start(Completion done) override;
    void updateConfiguration(const ScreenCaptureConfiguration& configuration, Completion done) override;
    // The pictures come at the size the producer's stream negotiated; the configured size never reaches
    // the stream, and a new one is kept without obtaining the stream anew.
    bool resizesLive() const override { return true; }
    void stop() override;

    struct Core;

private:
    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<Core> core_;
};

// The capture service of one offerer: each display's stream comes from a source of its own, at the
// offerer's pace.
class PipeWireScreenCaptureService : public ScreenCaptureService {
public:
    using SourceFactory = std::function<std::unique_ptr<PipeWireCaptureSource>(uint32_t displayID)>;
    PipeWireScreenCaptureService(SourceFactory makeSource, PipeWireCapturePace pace)
        : makeSource_(std::move(makeSource)), pace_(std::move(pace)) {}
    std::shared_ptr<ScreenCaptureStream> makeDisplayStream(uint32_t displayID,
                                                           const ScreenCaptureConfiguration& configuration,
                                                           ScreenCaptureOutput output,
                                                           std::shared_ptr<Executor> outputExecutor) override;

private:
    SourceFactory makeSource_;
    PipeWireCapturePace pace_;
};

}  // namespace velkora
