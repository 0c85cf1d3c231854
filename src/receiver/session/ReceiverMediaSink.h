#pragma once
// Where the session hands its connection's media: the receiver's media pipeline reads the frames of the
// session connection, splits control, audio and video, and reports the connection's end back through
// `StreamReceiver::connectionFailed` and `StreamReceiver::connectionClosedByPeer`. Calls come on the
// receiver's queue.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "receiver/session/ReceiverSessionLink.h"
#include "transport/quic/QUICReceiverGroup.h"

namespace velkora {

class ReceiverMediaSink {
public:
    virtual ~ReceiverMediaSink() = default;
    // A new session connection: forget every frame, timing and decoder state of the previous one, start
    // a new presentation generation and read this connection's frames, beginning with `initialBytes`
    // (what was read from it while it proved itself or waited for its invitation).
    virtual void beginConnection(const std::shared_ptr<ReceiverSessionLink>& connection, int64_t generation,
                                 uint64_t presentationGeneration, std::string initialBytes) = 0;
    // Video and audio streams of the session's QUIC connection `group`, to be read as part of the
    // connection adopted under `generation` (held until that connection begins, ignored once a newer one
    // has).
    virtual void acceptMediaStreams(std::vector<QUICReceiverGroup::PendingMedia> streams, int64_t generation,
                                    std::shared_ptr<QUICReceiverGroup> group) = 0;
    // The session connection is gone: stop reading and playing.
    virtual void endConnection(int64_t generation) = 0;
    // The user's Resync: frames from now on start a new presentation generation and audio timing starts
    // afresh, without reconnecting.
    virtual void resync() {}
    // The sender's picture is about to change (its display sleeps, it locks, its video goes off): clear
    // what is shown and wait for a fresh frame.
    virtual void resetVideoPresentation() {}
    // The sender changed codec: the same, and the sender is asked for a key frame.
    virtual void applyStreamCodecChange() {}
    // The sender paused or switched its audio off: drop what is queued for playing.
    virtual void resetAudioPlayback() {}
};

}  // namespace velkora
