#pragma once
// The receiver's media pipeline for the session connection: reads the connection's frames, hands control
// messages back to the session, video frames to the display path (and through the presenter to the
// display layer) and audio frames to the audio path, and reports the connection's end. One per receiver
// session; the display layer and the audio output outlive it.
//
// Threads: `beginConnection` / `endConnection` and every effect run on the receiver's queue; the frame
// reading runs on its own queue and hops to the receiver's queue through a weak reference.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "diagnostics/StreamDiagnosticsRecorder.h"
#include "foundation/Executor.h"
#include "platform/audio/AudioOutput.h"
#include "receiver/media/CompressedVideo.h"
#include "receiver/session/ReceiverMediaSink.h"
#include "receiver/media/ReceiverAudioPath.h"
#include "receiver/media/ReceiverDisplayPath.h"
#include "receiver/media/ReceiverFramePipeline.h"
#include "receiver/media/ReceiverStatistics.h"
#include "receiver/media/ReceiverVideoPresenter.h"
#include "receiver/media/ReceiverVideoTelemetry.h"
#include "receiver/media/ShownPictures.h"
#include "receiver/media/VideoDisplayLayer.h"

namespace velkora {

class ReceiverMediaPipeline final : public ReceiverMediaSink, public std::enable_shared_from_this<ReceiverMediaPipeline> {
public:
    struct Dependencies {
        // The pipeline holds on to its queues: a read that ends after the session has let go of them
        // still hands its end to the receiver's queue.
        std::shared_ptr<Scheduler> receiverQueue;  // the session's queue
        std::shared_ptr<Scheduler> frameQueue;     // where the connection's bytes are read and split
        Executor* main = nullptr;                  // the presenter's commands
        std::shared_ptr<VideoDisplayLayer> layer;
        AudioOutput* audio = nullptr;              // none: audio frames are not played
        std::shared_ptr<Scheduler> audioQueue;     // the PCM engine's queue; needed with `audio`
        // Shared with the session's watchdog, which reads the silence of the connection from it; none: the
        // pipeline keeps its own.
        std::shared_ptr<FramePipelineSyncState> syncState;
        // The receiver's diagnostics: each video frame's arrival; none: not recorded.
        std::shared_ptr<StreamDiagnosticsRecorder> diagnostics;
        // The pictures the display layer hands to the window, for the statistics' freezes and shown ages;
        // none: the pipeline keeps its own, which nothing shows.
        std::shared_ptr<ShownPictures> shownPictures;
    };
    // What the pipeline reads from the session, each when it needs it; called on the receiver's queue
    // (`admitted` also on the frame queue).
    struct SessionFacts {
        std::function<bool(int64_t generation)> admitted;
        std::function<std::optional<double>()> clockOffsetMs;
        std::function<int()> avSyncOffsetMs;
        // For the statistics: route name and label, and the pointer reports since the last call.
        std::function<std::pair<std::string, std::string>()> transport;
        std::function<int64_t()> takeCursorUpdates;
        // The sender's own figures from its pings, and when it last announced adaptive streaming
        // (monotonic seconds of the receiver's queue).
        std::function<SenderStreamFigures()> senderFigures;
        std::function<std::optional<double>()> adaptiveAnnouncedAt;
        // The adaptive state's frame count and telemetry (see ReceiverStatistics::Facts).
        std::function<void(double now)> adaptiveFrame;
        std::function<nlohmann::ordered_json(std::optional<double> decodeP95Ms, double now)> adaptiveTelemetry;
    };
    struct Effects {
        // A new session connection is read from now on.
        std::function<void(int64_t generation)> connectionBegan;
        std::function<void(std::vector<uint8_t>)> controlMessage;
        // The connection of `generation` ended: it failed (what went wrong), or the sender closed it.
        std::function<void(const Error& error, int64_t generation)> connectionFailed;
        std::function<void(int64_t generation)> connectionClosedByPeer;
        // The stream came in a new format (its first parameter sets, or changed ones) of this picture size:
        // told with the format's first frame that may be shown.
        std::function<void(int width, int height)> videoFormat;
        // The picture size of the frames shown (from the stream's parameter sets); 0 x 0 when a new
        // connection begins.
        std::function<void(int width, int height)> videoSize;
        std::function<void(bool)> freshFrame;
        // A frame of an older presentation generation reached the presenter.
        std::function<void()> requestKeyframe;
        // The display layer had failed (a frame it could not decode) and was flushed: what it shows next
        // needs a key frame.
        std::function<void()> layerFlushed;
        // A "stats" message for the sender is due.
        std::function<void(nlohmann::ordered_json)> statsMessage;
        // Each closed statistics window (about once a second while the stream is admitted).
        std::function<void(const PerfStats&)> perfStats;
        // The stream's codec changed: the sender must start again with a key frame ({"type":"kf"}).
        std::function<void()> keyframeRequest;
    };

    static std::shared_ptr<ReceiverMediaPipeline> create(Dependencies dependencies, SessionFacts facts, Effects effects);
    ~ReceiverMediaPipeline() override;

    void beginConnection(const std::shared_ptr<ReceiverSessionLink>& connection, int64_t generation,
                         uint64_t presentationGeneration, std::string initialBytes) override;
    void acceptMediaStreams(std::vector<QUICReceiverGroup::PendingMedia> streams, int64_t generation,
                            std::shared_ptr<QUICReceiverGroup> group) override;
    void endConnection(int64_t generation) override;
    // Receiver queue. The user's Resync: video goes on under the next presentation generation and both
    // audio routes anchor afresh; the audio format and codec kind stay.
    void resync() override;

    ReceiverDisplayPath& display() { return *display_; }
    // Receiver queue. The sender's picture is about to change (display asleep, locked, video off): clear
    // what is shown and wait for a fresh frame. A codec change does the same and asks for a key frame.
    void resetVideoPresentation() override;
    void applyStreamCodecChange() override;
    void resetAudioPlayback() override;
    uint64_t presentationGeneration() const { return presentationGeneration_; }
    // Receiver queue: the audio path, when audio is played.
    ReceiverAudioPath* audio() { return audio_.get(); }
    const std::shared_ptr<ReceiverVideoTelemetry>& telemetry() const { return telemetry_; }

private:
    ReceiverMediaPipeline(Dependencies dependencies, SessionFacts facts, Effects effects);
    void wire();
    void presentFrame(const CompressedVideoSampleRef& sample, std::optional<double> captureMs, std::optional<double> sendMs);
    void recordArrival(const CompressedVideoSampleRef& sample, std::optional<double> captureMs, std::optional<double> sendMs);
    // Runs `body` on the receiver's queue while this pipeline exists.
    void onReceiverQueue(std::function<void(ReceiverMediaPipeline&)> body);
    // The statistics' clock: a turn a second, which closes a window that no frame closed.
    void scheduleStatisticsTurn();
    void tellClosedWindow(std::optional<ReceiverStatistics::ClosedWindow> closed);

    const Dependencies deps_;
    const SessionFacts facts_;
    const Effects effects_;
    const std::shared_ptr<ReceiverVideoTelemetry> telemetry_ = std::make_shared<ReceiverVideoTelemetry>();
    const std::shared_ptr<ShownPictures> shown_;
    std::shared_ptr<ReceiverFramePipeline> frames_;
    std::shared_ptr<ReceiverVideoPresenter> presenter_;
    std::shared_ptr<ReceiverDisplayPath> display_;
    std::unique_ptr<ReceiverStatistics> statistics_;
    Timer statisticsTurn_;
    std::shared_ptr<PCMPlaybackEngine> engine_;
    std::unique_ptr<ReceiverAudioPath> audio_;
    int64_t generation_ = -1;
    PictureSize publishedSize_;
    // The size of a new stream format not yet told with a frame of it.
    std::optional<PictureSize> formatToAnnounce_;
    // The stream format whose colours the diagnostics last read.
    std::shared_ptr<const CompressedVideoFormat> colourFormat_;
    // The presenter's generation: raised with every new connection, stamped on every frame.
    uint64_t presentationGeneration_ = 0;
};

}  // namespace velkora
