#pragma once
// Reads everything the sender sends on one session connection and sorts it: JSON control messages,
// binary audio frames and video payloads (which the video path turns into a stream format and samples).
// On TLS over TCP one connection carries all three; on QUIC the group's control stream is read the same
// way and video and audio come on streams of their own. A QUIC connection that breaks the channel rules
// is closed with an application error; the end or failure of the connection is reported with the
// generation it was read under.
//
// Thread contract: the public methods may be called from any thread and run, in call order, on the
// pipeline's queue; transport completions hop onto that queue through a weak reference. The effects are
// called on that queue and must only queue work elsewhere.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Executor.h"
#include "receiver/media/CompressedVideo.h"
#include "receiver/media/FramePipelineSyncState.h"
#include "receiver/media/MediaByteStream.h"
#include "receiver/media/SequenceParameterSet.h"
#include "receiver/media/VideoFrameAssembler.h"
#include "transport/framing/QUICApplicationError.h"
#include "transport/framing/QUICFrameAssembler.h"
#include "transport/framing/TransportChannel.h"

namespace velkora {

class QUICReceiverGroup;

class ReceiverFramePipeline : public std::enable_shared_from_this<ReceiverFramePipeline> {
public:
    using Payload = std::vector<uint8_t>;
    struct OutputEffects {
        std::function<void(Payload)> controlMessage;
        std::function<void(Payload)> audioPayload;
        std::function<void(std::shared_ptr<const CompressedVideoFormat>, PictureSize)> codecConfigurationChanged;
        // The sample with the frame's capture and send times (milliseconds of the sender's clock).
        std::function<void(CompressedVideoSampleRef, std::optional<double>, std::optional<double>)> presentationFrame;
        std::function<void(Error, int64_t generation)> connectionFailed;
        // The byte stream ended, or the pipeline cancelled it after an oversized frame.
        std::function<void(int64_t generation)> connectionClosedByPeer;
        // Whether media of that generation may be used; answered at once.
        std::function<bool(int64_t generation)> mediaAdmitted;
    };

    static constexpr size_t kReceiveMaximum = 262'144;

    // The pipeline and every read it has armed keep `queue`: a read may end after its owner let go of both.
    static std::shared_ptr<ReceiverFramePipeline> create(std::shared_ptr<Scheduler> queue, OutputEffects effects,
                                                         std::shared_ptr<FramePipelineSyncState> syncState);
    // For a queue that outlives the pipeline and every read it arms.
    static std::shared_ptr<ReceiverFramePipeline> create(Scheduler& queue, OutputEffects effects,
                                                         std::shared_ptr<FramePipelineSyncState> syncState);

    // Enters generation `generation` (a lower one is refused).
    void reset(int64_t generation);
    // Begins reading a connection: the TCP connection (no group) or a QUIC group's control stream.
    // `initialData` are bytes already read from it before it was handed over.
    void start(std::shared_ptr<MediaByteStream> connection, int64_t generation, std::string initialData,
               std::shared_ptr<QUICReceiverGroup> group);
    // Takes one QUIC media stream of a group.
    void acceptMediaStream(std::shared_ptr<MediaByteStream> stream, TransportChannel channel, int64_t generation,
                           std::shared_ptr<QUICReceiverGroup> group);
    void closeQUICConnection(std::shared_ptr<QUICReceiverGroup> group, QUICApplicationError error, std::string detail);

private:
    struct HeldMedia {
        std::shared_ptr<MediaByteStream> stream;
        TransportChannel channel;
        int64_t generation;
        std::shared_ptr<QUICReceiverGroup> group;
    };
    // What a media receive completion carries: weak references, so that a stream's pending completion
    // never keeps the stream (or its group) alive; the pipeline holds the streams it reads.
    struct MediaRead {
        std::weak_ptr<MediaByteStream> stream;
        TransportChannel channel;
        int64_t generation;
        std::weak_ptr<QUICReceiverGroup> group;
    };

    ReceiverFramePipeline(std::shared_ptr<Scheduler> queue, OutputEffects effects,
                          std::shared_ptr<FramePipelineSyncState> syncState);

    void resetOnQueue(int64_t generation);
    void startOnQueue(std::shared_ptr<MediaByteStream> connection, int64_t generation, std::string initialData,
                      std::shared_ptr<QUICReceiverGroup> group);
    void acceptOnQueue(HeldMedia media);
    void closeOnQueue(const std::shared_ptr<QUICReceiverGroup>& group, QUICApplicationError error,
                      const std::string& detail);

    void armReceive(const std::shared_ptr<MediaByteStream>& connection, int64_t generation);
    void handleReceive(const std::weak_ptr<MediaByteStream>& connection, int64_t generation, std::string data,
                       bool isComplete, std::optional<Error> error);
    void drainFrames();
    // False when the route closed the QUIC connection.
    bool routeConnectionPayload(Payload payload);
    void routeControl(Payload payload);
    void handleVideoPayload(Payload payload);

    void armMediaReceive(const MediaRead& media);
    void handleMediaReceive(const MediaRead& media, std::string data, bool isComplete, std::optional<Error> error);
    bool appendMediaBytes(const MediaRead& media, const std::shared_ptr<QUICReceiverGroup>& group,
                          const std::string& data);

    const std::shared_ptr<Scheduler> queue_;
    const OutputEffects effects_;
    const std::shared_ptr<FramePipelineSyncState> syncState_;

    std::vector<uint8_t> buffer_;
    VideoFrameAssembler video_;
    int64_t generation_ = 0;
    std::shared_ptr<QUICReceiverGroup> quicConnection_;
    std::shared_ptr<MediaByteStream> connection_;                // the TCP connection or QUIC control stream
    std::vector<std::shared_ptr<MediaByteStream>> mediaStreams_;  // QUIC media streams being read
    std::map<uint8_t, QUICFrameAssembler> mediaAssemblers_;
    std::vector<HeldMedia> heldMedia_;
    bool tcpFrameTooLarge_ = false;
};

}  // namespace velkora
