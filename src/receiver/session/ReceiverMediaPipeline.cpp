/*
 * Joins the frame reader, display path, presenter, statistics and audio path into one pipeline and
 * turns their callbacks into the session's effects. Frames are split on the frame queue, then
 * posted to the receiver's queue, where the members they touch are read and written. Two counters
 * separate old work from new: the connection generation, given by the session, decides admission,
 * and the presentation generation, counted here, rises with a new connection and with a resync.
 * The parts are built once and reset for a later connection, so what belongs to one connection has
 * to be cleared when the next begins.
 */
#include "receiver/session/ReceiverMediaPipeline.h"

#include <chrono>
#include <utility>

#include "receiver/listeners/TransportReceiverLinks.h"
#include "receiver/media/MediaByteStream.h"

namespace velkora {

std::shared_ptr<ReceiverMediaPipeline> ReceiverMediaPipeline::create(Dependencies dependencies, SessionFacts facts,
                                                                     Effects effects) {
    // The wiring is a second step because weak_from_this yields an empty pointer until a
    // shared_ptr owns the object; done in the constructor, every weak callback would do nothing.
    // The constructor is private, hence the plain new.
    auto pipeline = std::shared_ptr<ReceiverMediaPipeline>(
        new ReceiverMediaPipeline(std::move(dependencies), std::move(facts), std::move(effects)));
    pipeline->wire();
    return pipeline;
}

// The fallback for the shown pictures reads deps_, which is initialised first because it is
// declared first.
ReceiverMediaPipeline::ReceiverMediaPipeline(Dependencies dependencies, SessionFacts facts, Effects effects)
    : deps_(std::move(dependencies)), facts_(std::move(facts)), effects_(std::move(effects)),
      shown_(deps_.shownPictures ? deps_.shownPictures : std::make_shared<ShownPictures>()) {}

ReceiverMediaPipeline::~ReceiverMediaPipeline() {
    if (statisticsTurn_) statisticsTurn_->cancel();
}

// The weak reference is taken at posting and locked again when the task runs, so a task still
// queued does not prolong the pipeline's life. The lock then holds the pipeline until the body
// returns, which makes the reference passed to it valid throughout.
void ReceiverMediaPipeline::onReceiverQueue(std::function<void(ReceiverMediaPipeline&)> body) {
    deps_.receiverQueue->post([weak = weak_from_this(), body = std::move(body)] {
        if (auto self = weak.lock()) body(*self);
    });
}

// The order matters: the display path is handed the finished presenter, and the audio path asks
// the display path for its latency. The frame reader comes last, since its effects reach all the
// others.
void ReceiverMediaPipeline::wire() {
    std::weak_ptr<ReceiverMediaPipeline> weak = weak_from_this();

    ReceiverVideoPresenter::OutputEffects presenting;
    // The telemetry is captured by itself, so a flush is counted at once, on the calling thread
    // and even when the pipeline is gone; only the session's effect waits for the receiver's
    // queue.
    presenting.decodeFlushIncurred = [telemetry = telemetry_, weak] {
        telemetry->noteFlush();
        if (auto self = weak.lock()) self->onReceiverQueue([](ReceiverMediaPipeline& self) {
            if (self.effects_.layerFlushed) self.effects_.layerFlushed();
        });
    };
    presenting.compressedFrameDiscardedBeforeDecode = [weak] {
        if (auto self = weak.lock()) self->onReceiverQueue([](ReceiverMediaPipeline& self) {
            if (self.effects_.requestKeyframe) self.effects_.requestKeyframe();
        });
    };
    presenter_ = ReceiverVideoPresenter::create(*deps_.main, deps_.layer, std::move(presenting), deps_.diagnostics);

    ReceiverDisplayPath::SessionFacts displayFacts;
    // The generation is read at each call, not when the function is built, so the same function
    // answers for the new connection after beginConnection. Without an admission function nothing
    // counts as admitted.
    displayFacts.admitted = [this] { return facts_.admitted && facts_.admitted(generation_); };
    displayFacts.avSyncOffsetMs = [this] { return facts_.avSyncOffsetMs ? facts_.avSyncOffsetMs() : 0; };
    ReceiverStatistics::Facts statisticsFacts;
    statisticsFacts.wallMs = [] {
        return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    statisticsFacts.monotonicSeconds = [queue = deps_.receiverQueue] { return queue->uptimeSeconds(); };
    statisticsFacts.clockOffsetMs = facts_.clockOffsetMs;
    statisticsFacts.transport = facts_.transport;
    statisticsFacts.takeCursorUpdates = facts_.takeCursorUpdates;
    statisticsFacts.senderFigures = facts_.senderFigures;
    statisticsFacts.adaptiveAnnouncedAt = facts_.adaptiveAnnouncedAt;
    statisticsFacts.adaptiveFrame = facts_.adaptiveFrame;
    statisticsFacts.adaptiveTelemetry = facts_.adaptiveTelemetry;
    statistics_ = std::make_unique<ReceiverStatistics>(std::move(statisticsFacts), telemetry_, shown_);

    ReceiverDisplayPath::Effects displayEffects;
    displayEffects.freshFrame = effects_.freshFrame;
    // Called by the display path on the receiver's queue, which runs it only through this pipeline.
    displayEffects.frameCounted = [this](size_t bytes, std::optional<double> captureMs, std::optional<double> sendMs) {
        tellClosedWindow(statistics_->noteFrame(bytes, captureMs, sendMs));
    };
    display_ = ReceiverDisplayPath::create(*deps_.receiverQueue, presenter_, nullptr, std::move(displayFacts),
                                           std::move(displayEffects));

    // Both the output and its queue are needed. Otherwise engine_ and audio_ stay null, which is
    // why later uses of them test for null.
    if (deps_.audio && deps_.audioQueue) {
        engine_ = PCMPlaybackEngine::create(*deps_.audioQueue, *deps_.audio);
        ReceiverAudioPath::SessionFacts audioFacts;
        audioFacts.admitted = [this] { return facts_.admitted && facts_.admitted(generation_); };
        audioFacts.clockOffsetMs = [this] { return facts_.clockOffsetMs ? facts_.clockOffsetMs() : std::nullopt; };
        audioFacts.avSyncOffsetMs = [this] { return facts_.avSyncOffsetMs ? facts_.avSyncOffsetMs() : 0; };
        audioFacts.videoLatency = [this] { return display_->videoLatency(); };
        audio_ = std::make_unique<ReceiverAudioPath>(std::move(audioFacts), *deps_.audio, engine_);
    }

    // The frame reader's effects run on its own queue; everything they start hops to the receiver's
    // while this pipeline exists.
    ReceiverFramePipeline::OutputEffects reading;
    reading.controlMessage = [weak](ReceiverFramePipeline::Payload payload) {
        // The lambda is mutable so that the payload's bytes can be moved on into the effect; a
        // const capture would be copied instead.
        if (auto self = weak.lock()) self->onReceiverQueue([payload = std::move(payload)](ReceiverMediaPipeline& self) mutable {
            if (self.effects_.controlMessage) self.effects_.controlMessage(std::move(payload));
        });
    };
    reading.audioPayload = [weak](ReceiverFramePipeline::Payload payload) {
        if (auto self = weak.lock()) self->onReceiverQueue([payload = std::move(payload)](ReceiverMediaPipeline& self) {
            if (self.audio_) self.audio_->handleAudioPayload(payload);
        });
    };
    reading.presentationFrame = [weak](CompressedVideoSampleRef sample, std::optional<double> captureMs,
                                       std::optional<double> sendMs) {
        if (auto self = weak.lock()) self->onReceiverQueue([sample = std::move(sample), captureMs, sendMs](ReceiverMediaPipeline& self) {
            self.presentFrame(sample, captureMs, sendMs);
        });
    };
    reading.codecConfigurationChanged = [weak](std::shared_ptr<const CompressedVideoFormat>, PictureSize size) {
        // Only the size is kept here; presentFrame announces it. If two formats arrive before a
        // frame may be shown, the later size replaces the earlier and is the one told.
        if (auto self = weak.lock()) self->onReceiverQueue([size](ReceiverMediaPipeline& self) { self.formatToAnnounce_ = size; });
    };
    reading.connectionFailed = [weak](Error error, int64_t generation) {
        if (auto self = weak.lock()) self->onReceiverQueue([error = std::move(error), generation](ReceiverMediaPipeline& self) {
            if (self.effects_.connectionFailed) self.effects_.connectionFailed(error, generation);
        });
    };
    reading.connectionClosedByPeer = [weak](int64_t generation) {
        if (auto self = weak.lock()) self->onReceiverQueue([generation](ReceiverMediaPipeline& self) {
            if (self.effects_.connectionClosedByPeer) self.effects_.connectionClosedByPeer(generation);
        });
    };
    // This runs on the frame queue, so it uses its own copy of the function and the generation it
    // is given. Reading generation_ here would race with beginConnection on the receiver's queue.
    reading.mediaAdmitted = [admitted = facts_.admitted](int64_t generation) { return admitted && admitted(generation); };
    auto sync = deps_.syncState ? deps_.syncState : std::make_shared<FramePipelineSyncState>(deps_.frameQueue->now());
    frames_ = ReceiverFramePipeline::create(deps_.frameQueue, std::move(reading), std::move(sync));
    scheduleStatisticsTurn();
}

// Each turn arms the next one. The weak capture lets the chain end with the pipeline. While the
// session is not admitted the turn closes no window but still arms its successor, so the
// statistics start by themselves after admission.
void ReceiverMediaPipeline::scheduleStatisticsTurn() {
    statisticsTurn_ = deps_.receiverQueue->schedule(std::chrono::seconds(1), [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        if (self->facts_.admitted && self->facts_.admitted(self->generation_))
            self->tellClosedWindow(self->statistics_->noteTime());
        self->scheduleStatisticsTurn();
    });
}

// Windows closed by a frame and by the clock both come through here; an empty value means that
// none closed. The message is optional, so a window can give figures without anything for the
// sender.
void ReceiverMediaPipeline::tellClosedWindow(std::optional<ReceiverStatistics::ClosedWindow> closed) {
    if (!closed) return;
    if (effects_.perfStats) effects_.perfStats(closed->perf);
    if (closed->message && effects_.statsMessage) effects_.statsMessage(std::move(*closed->message));
}

// The unnamed argument is the caller's presentation generation, which is not used: the pipeline
// counts its own. The generation is set first, so admission questions concern the new connection,
// and reading starts last, after everything left from the previous one is cleared.
void ReceiverMediaPipeline::beginConnection(const std::shared_ptr<ReceiverSessionLink>& connection, int64_t generation,
                                            uint64_t, std::string initialBytes) {
    generation_ = generation;
    // Late frames of the previous connection carry the old generation and are dropped by the presenter.
    presenter_->advanceGeneration();
    // This counter steps together with the presenter's, here and in resync; raising one alone
    // would make them drift apart. It starts at 0, so a first connection gets 1, a resync in it 2
    // and the next connection 3.
    display_->setPresentationGeneration(++presentationGeneration_);
    telemetry_->reset();
    statistics_->resetForNewConnection();
    shown_->restart();
    if (audio_) audio_->resetAudioPlayback();
    // Forgetting the size makes the new connection report its own even when it is equal: 1920 x
    // 1080 before and after a reconnect is told twice, with 0 x 0 between.
    publishedSize_ = {};
    formatToAnnounce_.reset();
    if (effects_.videoSize) effects_.videoSize(0, 0);
    if (effects_.connectionBegan) effects_.connectionBegan(generation);
    // A new stream is a new measurement session; a resync inside it is a generation change.
    if (deps_.diagnostics) {
        const double now = diagnosticsNowMs();
        deps_.diagnostics->resetSession(now);
        deps_.diagnostics->noteGeneration(presentationGeneration_, now);
    }

    std::shared_ptr<MediaByteStream> stream;
    std::shared_ptr<QUICReceiverGroup> group;
    // The kind of link decides how its bytes are read. A link that is neither kind leaves the
    // stream null: the frame reader is reset to the new generation, but no reading starts.
    if (auto tls = std::dynamic_pointer_cast<TlsReceiverLink>(connection)) {
        stream = MediaByteStream::overTls(tls->tls());
    } else if (auto quicLink = std::dynamic_pointer_cast<QUICReceiverLink>(connection)) {
        stream = MediaByteStream::overQuic(quicLink->stream());
        // The control stream of a QUIC connection carries control only; its media has streams of its own.
        // (A connection already gone has no group: the read then reports its end.)
        group = quicLink->quicGroup();
    }
    frames_->reset(generation);
    if (stream) frames_->start(std::move(stream), generation, std::move(initialBytes), std::move(group));
}

// The connection goes on, so its generation, the statistics, the telemetry and the published size
// are left alone and the frame reader is not restarted.
void ReceiverMediaPipeline::resync() {
    shown_->restart();
    presenter_->advanceGeneration();
    display_->setPresentationGeneration(++presentationGeneration_);
    if (deps_.diagnostics) deps_.diagnostics->noteGeneration(presentationGeneration_, diagnosticsNowMs());
    if (audio_) audio_->resync();
}

// The streams keep the generation they came with instead of taking generation_, so media of an
// earlier connection is not passed off as the current one's. The streams are moved out of the
// vector.
void ReceiverMediaPipeline::acceptMediaStreams(std::vector<QUICReceiverGroup::PendingMedia> streams,
                                               int64_t generation, std::shared_ptr<QUICReceiverGroup> group) {
    for (auto& media : streams)
        frames_->acceptMediaStream(MediaByteStream::overQuic(std::move(media.stream)), media.channel, generation, group);
}

// Needs a recorder: presentFrame checks for one before calling. Stamps that are missing leave
// their figure empty rather than zero.
void ReceiverMediaPipeline::recordArrival(const CompressedVideoSampleRef& sample, std::optional<double> captureMs,
                                          std::optional<double> sendMs) {
    auto& diagnostics = *deps_.diagnostics;
    std::optional<double> wireMs;
    if (captureMs && sendMs) wireMs = *sendMs - *captureMs;
    // The receiver's wall clock mapped onto the sender's, minus the sender's stamp; only once the mapping
    // has settled into a plausible range.
    std::optional<double> mappedMs;
    if (captureMs)
        if (auto offset = facts_.clockOffsetMs ? facts_.clockOffsetMs() : std::nullopt) {
            const double wallMs =
                std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
            // With a wall clock of 10000, an offset of 250 and a capture stamp of 10200 the
            // latency is 50 ms and is recorded. A result of -80 is left out, while -50 and 5000
            // themselves still count.
            const double latency = wallMs + *offset - *captureMs;
            if (latency >= -50 && latency <= 5000) mappedMs = latency;
        }
    diagnostics.recordFrameArrival(sample ? int64_t(sample->data.size()) : 0, wireMs, mappedMs, diagnosticsNowMs());
    // A stream in a new format: what its parameter sets say of its colours, and what this receiver makes of
    // them: pictures are shown as 8-bit video range, by the BT.709 matrix when the stream names it and by
    // BT.601 otherwise; primaries and transfer are not used.
    if (sample && sample->format && sample->format != colourFormat_) {
        // Formats are compared by pointer, so an equal format in a new object is recorded again.
        // Holding the last one also keeps its address from being reused by a later format.
        colourFormat_ = sample->format;
        const auto codec = sample->format->codec == StreamCodec::hevc ? DiagnosticsCodec::hevc : DiagnosticsCodec::h264;
        diagnostics.recordReceiverColour(codec, sample->format->parameterSets,
                                         [](const std::optional<ColourVUI>& vui) {
                                             ColourMetadata shown;
                                             shown.matrix = vui && vui->matrixCode == 1 ? ColourMatrix::kind("bt709")
                                                                                         : ColourMatrix::kind("smpte170m");
                                             shown.range = ColourRange::limited;
                                             shown.bitDepth = 8;
                                             shown.iccPresent = false;
                                             return shown;
                                         },
                                         diagnosticsNowMs());
    }
}

// Arrival is recorded and the frame handed to the display path before admission is checked here,
// so diagnostics also count frames that may not be shown. The pending format is taken out before
// it is told, so it is announced once, and ahead of the size.
void ReceiverMediaPipeline::presentFrame(const CompressedVideoSampleRef& sample, std::optional<double> captureMs,
                                         std::optional<double> sendMs) {
    if (deps_.diagnostics && deps_.diagnostics->enabled()) recordArrival(sample, captureMs, sendMs);
    // The shown pictures' ages are mapped with the offset the pings measured last.
    shown_->useClockOffset(facts_.clockOffsetMs ? facts_.clockOffsetMs() : std::nullopt);
    display_->handlePresentationFrame(sample, captureMs, sendMs);
    // The picture size counts once a frame of it may be shown: a session not yet admitted shows nothing.
    if (!sample || !sample->format || !facts_.admitted || !facts_.admitted(generation_)) return;
    // A new format is news with its first frame that may be shown.
    if (auto format = std::exchange(formatToAnnounce_, std::nullopt); format && effects_.videoFormat)
        effects_.videoFormat(format->width, format->height);
    // Only a change is told: frames of 1280 x 720, 1280 x 720 and 1920 x 1080 give two calls.
    const PictureSize size{sample->format->width, sample->format->height};
    if (size == publishedSize_) return;
    publishedSize_ = size;
    if (effects_.videoSize) effects_.videoSize(size.width, size.height);
}

// Unlike a resync, this leaves the audio and this class's presentation counter as they are.
void ReceiverMediaPipeline::resetVideoPresentation() {
    shown_->restart();
    display_->resetVideoPresentation();
}

// The display is cleared before the key frame is requested. The effect used is keyframeRequest;
// the similarly named requestKeyframe belongs to the presenter's discarded frames.
void ReceiverMediaPipeline::applyStreamCodecChange() {
    shown_->restart();
    display_->resetVideoPresentation();
    if (effects_.keyframeRequest) effects_.keyframeRequest();
}

void ReceiverMediaPipeline::resetAudioPlayback() {
    if (audio_) audio_->resetAudioPlayback();
}

// An end that arrives late is ignored: with generation 8 running, the end of 7 must not silence
// the new connection's audio. The picture is not cleared here, and the statistics clock keeps
// turning.
void ReceiverMediaPipeline::endConnection(int64_t generation) {
    if (generation != generation_) return;
    if (audio_) audio_->resetAudioPlayback();
    if (engine_) engine_->stop();
}

}  // namespace velkora
