/*
 * Cuts a session connection's bytes into length-prefixed frames and routes each payload to the
 * control, audio or video effects. The public methods only post to the queue, where the state is
 * kept without a lock. A generation takes effect with reset, which must come before its start;
 * work for older generations is ignored, and media streams that come early wait in heldMedia_. One
 * receive loop reads the connection, which is the whole session over TCP but only the control
 * stream over QUIC, and one more loop per media stream feeds its channel's assembler. Whether
 * quicConnection_ is set decides which length and routing rules apply to the connection.
 */
#include "receiver/media/ReceiverFramePipeline.h"

#include "foundation/Log.h"
#include "transport/framing/FramePayloadRules.h"
#include "wire/framing/LengthPrefixedFrame.h"
#include "transport/quic/QUICReceiverGroup.h"

namespace velkora {

std::shared_ptr<ReceiverFramePipeline> ReceiverFramePipeline::create(std::shared_ptr<Scheduler> queue,
                                                                     OutputEffects effects,
                                                                     std::shared_ptr<FramePipelineSyncState> syncState) {
    return std::shared_ptr<ReceiverFramePipeline>(
        new ReceiverFramePipeline(std::move(queue), std::move(effects), std::move(syncState)));
}

std::shared_ptr<ReceiverFramePipeline> ReceiverFramePipeline::create(Scheduler& queue, OutputEffects effects,
                                                                     std::shared_ptr<FramePipelineSyncState> syncState) {
    // Shares no ownership: the caller keeps the queue beyond the pipeline.
    return create(std::shared_ptr<Scheduler>(std::shared_ptr<Scheduler>(), &queue), std::move(effects),
                  std::move(syncState));
}

ReceiverFramePipeline::ReceiverFramePipeline(std::shared_ptr<Scheduler> queue, OutputEffects effects,
                                             std::shared_ptr<FramePipelineSyncState> syncState)
    : queue_(std::move(queue)), effects_(std::move(effects)), syncState_(std::move(syncState)) {}

void ReceiverFramePipeline::reset(int64_t generation) {
    // The job holds a shared reference, so the pipeline lives until it has run.
    queue_->post([self = shared_from_this(), generation] { self->resetOnQueue(generation); });
}

void ReceiverFramePipeline::start(std::shared_ptr<MediaByteStream> connection, int64_t generation,
                                  std::string initialData, std::shared_ptr<QUICReceiverGroup> group) {
    queue_->post([self = shared_from_this(), connection = std::move(connection), generation,
                 initialData = std::move(initialData), group = std::move(group)]() mutable {
        self->startOnQueue(std::move(connection), generation, std::move(initialData), std::move(group));
    });
}

void ReceiverFramePipeline::acceptMediaStream(std::shared_ptr<MediaByteStream> stream, TransportChannel channel,
                                              int64_t generation, std::shared_ptr<QUICReceiverGroup> group) {
    queue_->post([self = shared_from_this(), media = HeldMedia{std::move(stream), channel, generation, std::move(group)}] {
        self->acceptOnQueue(media);
    });
}

void ReceiverFramePipeline::closeQUICConnection(std::shared_ptr<QUICReceiverGroup> group, QUICApplicationError error,
                                                std::string detail) {
    queue_->post([self = shared_from_this(), group = std::move(group), error, detail = std::move(detail)] {
        self->closeOnQueue(group, error, detail);
    });
}

void ReceiverFramePipeline::resetOnQueue(int64_t generation) {
    // A reset overtaken by a newer one does nothing; one with the current generation clears
    // everything again.
    if (generation < generation_) return;
    buffer_.clear();
    tcpFrameTooLarge_ = false;
    video_.reset();
    generation_ = generation;
    quicConnection_.reset();
    connection_.reset();
    mediaStreams_.clear();
    mediaAssemblers_.clear();
    // Streams that came ahead of their reset survive it: with 4, 5 and 6 held, a reset to 5 drops
    // 4, leaves 5 for startOnQueue and 6 for a later reset.
    std::erase_if(heldMedia_, [generation](const HeldMedia& held) { return held.generation < generation; });
    syncState_->enter(generation, queue_->now());
}

void ReceiverFramePipeline::startOnQueue(std::shared_ptr<MediaByteStream> connection, int64_t generation,
                                         std::string initialData, std::shared_ptr<QUICReceiverGroup> group) {
    // Needs an exact match: a start whose reset has not run, or has been superseded, is dropped.
    if (generation != generation_) return;
    // Set before anything is drained, because drainFrames chooses the TCP or QUIC rules by it.
    quicConnection_ = std::move(group);
    connection_ = connection;
    // These bytes precede whatever the connection delivers next, so they are parsed before the
    // first receive is armed.
    if (!initialData.empty()) {
        buffer_.insert(buffer_.end(), initialData.begin(), initialData.end());
        drainFrames();
    }
    armReceive(connection, generation);
    // The streams are moved out first, so acceptOnQueue, which can append to heldMedia_, does not
    // run while that list is being erased from. Their order of arrival is kept.
    std::vector<HeldMedia> ready;
    std::erase_if(heldMedia_, [&](HeldMedia& held) {
        if (held.generation != generation) return false;
        ready.push_back(std::move(held));
        return true;
    });
    for (auto& media : ready) acceptOnQueue(std::move(media));
}

void ReceiverFramePipeline::acceptOnQueue(HeldMedia media) {
    // Checked before the generation, so a control channel is refused at once and not held.
    if (media.channel == TransportChannel::control) {
        closeOnQueue(media.group, QUICApplicationError::unexpectedChannel, "control channel offered as media");
        return;
    }
    if (media.generation > generation_) {
        heldMedia_.push_back(std::move(media));
        return;
    }
    // A stream without a group is not read, since there would be nothing to close on a framing
    // error.
    if (media.generation < generation_ || !media.group || media.group->isClosed()) return;
    mediaStreams_.push_back(media.stream);
    armMediaReceive(MediaRead{media.stream, media.channel, media.generation, media.group});
}

// Drops the unfinished bytes of the connection and of every channel before closing. Positions in
// buffer_ and iterators into mediaAssemblers_ are invalid after this call, so callers must return
// without using them.
void ReceiverFramePipeline::closeOnQueue(const std::shared_ptr<QUICReceiverGroup>& group, QUICApplicationError error,
                                         const std::string& detail) {
    if (!group) return;
    log("quic: receiver closing connection " + std::to_string(group->id()) + " — " + std::string(toString(error)) +
        " (" + detail + ")");
    buffer_.clear();
    mediaAssemblers_.clear();
    group->close(error);
}

// --- TCP connection and QUIC control stream ---

void ReceiverFramePipeline::armReceive(const std::shared_ptr<MediaByteStream>& connection, int64_t generation) {
    // The loop holds the pipeline and the connection weakly, so a pending receive keeps neither
    // alive.
    std::weak_ptr<ReceiverFramePipeline> weak = weak_from_this();
    std::weak_ptr<MediaByteStream> weakConnection = connection;
    // The callback touches no pipeline state and only passes the bytes on to the queue. It holds
    // its own reference to the queue, so posting does not depend on the pipeline still being
    // there. The next receive is armed only after this one was handled, which keeps the bytes in
    // order.
    connection->receive(1, kReceiveMaximum, [weak, connection = weakConnection, generation, queue = queue_](
                                                std::string data, bool isComplete, std::optional<Error> error) {
        if (!weak.lock()) return;
        queue->post([weak, connection, generation, data = std::move(data), isComplete, error = std::move(error)]() mutable {
            if (auto me = weak.lock())
                me->handleReceive(connection, generation, std::move(data), isComplete, std::move(error));
        });
    });
}

void ReceiverFramePipeline::handleReceive(const std::weak_ptr<MediaByteStream>& weakConnection, int64_t generation,
                                          std::string data, bool isComplete, std::optional<Error> error) {
    // Once the group is closed, late bytes are ignored and neither a failure nor an end is
    // reported for it.
    if (generation == generation_ && quicConnection_ && quicConnection_->isClosed()) return;
    // Data is handled before the error and end flags, because the last bytes can come together
    // with either.
    if (generation == generation_ && !data.empty()) {
        syncState_->noteDataReceived(queue_->now());
        buffer_.insert(buffer_.end(), data.begin(), data.end());
        drainFrames();
    }
    if (generation != generation_) return;
    auto connection = weakConnection.lock();
    // The first ending that applies is the one reported: a refused length counts as a close by the
    // peer and hides an error or end delivered with it, and an error hides an end.
    if (tcpFrameTooLarge_) {
        tcpFrameTooLarge_ = false;
        if (connection) connection->cancel();
        if (effects_.connectionClosedByPeer) effects_.connectionClosedByPeer(generation);
        return;
    }
    if (error) {
        if (effects_.connectionFailed) effects_.connectionFailed(*error, generation);
        return;
    }
    if (isComplete) {
        if (effects_.connectionClosedByPeer) effects_.connectionClosedByPeer(generation);
        return;
    }
    // A group closed by what this receive carried is not read again.
    if (!connection || (quicConnection_ && quicConnection_->isClosed())) return;
    armReceive(connection, generation);
}

void ReceiverFramePipeline::drainFrames() {
    // After a refused length the start of the next frame is unknown, so further bytes are
    // discarded until handleReceive ends the connection.
    if (tcpFrameTooLarge_) {
        buffer_.clear();
        return;
    }
    // Frames are consumed by moving this position, and the buffer is erased once at the end. With
    // payloads of 10 and 20 bytes and part of a third frame, it ends at 30 + 2 × kFrameLengthSize
    // and the partial frame moves to the front.
    size_t position = 0;
    while (buffer_.size() - position >= kFrameLengthSize) {
        uint32_t length = readFrameLength(buffer_.data() + position);
        // The length is judged from the prefix alone, so a refused frame is not buffered first.
        if (quicConnection_) {
            if (auto close = checkReceiverControlFrameLength(length)) {
                closeOnQueue(quicConnection_, close->error, close->detail);
                return;
            }
        } else if (auto line = checkReceiverTCPFrameLength(length)) {
            log(*line);
            buffer_.clear();
            tcpFrameTooLarge_ = true;
            return;
        }
        // The loop condition keeps this subtraction from going below zero. An incomplete frame
        // stays, prefix included, and is read again with the next bytes.
        if (buffer_.size() - position - kFrameLengthSize < length) break;
        auto begin = buffer_.begin() + std::ptrdiff_t(position + kFrameLengthSize);
        // A copy, because the receiver of the payload may keep it after the buffer is erased.
        Payload payload(begin, begin + length);
        position += kFrameLengthSize + length;
        if (!routeConnectionPayload(std::move(payload))) return;  // the buffer was emptied by the close
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(position));
}

// False means that the group was closed and buffer_ emptied, so the position in drainFrames no
// longer fits and its final erase must be skipped.
bool ReceiverFramePipeline::routeConnectionPayload(Payload payload) {
    if (!quicConnection_) {
        // Only audio is told apart here; handleVideoPayload separates control messages from video.
        if (routeTCPPayload(payload) == PayloadKind::audio) {
            if (effects_.audioPayload) effects_.audioPayload(std::move(payload));
        } else {
            handleVideoPayload(std::move(payload));
        }
        return true;
    }
    PayloadRoute route = routeQUICControlPayload(payload);
    switch (route.kind) {
        case PayloadKind::control: routeControl(std::move(payload)); return true;
        case PayloadKind::closeConnection:
            closeOnQueue(quicConnection_, route.close->error, route.close->detail);
            return false;
        default: return true;  // an oversized or zero-holding JSON payload is dropped
    }
}

void ReceiverFramePipeline::routeControl(Payload payload) {
    // Must come first, because the next line moves the payload away.
    video_.observeControlMessage(payload);
    if (effects_.controlMessage) effects_.controlMessage(std::move(payload));
}

void ReceiverFramePipeline::handleVideoPayload(Payload payload) {
    // Control messages can also travel among the video payloads, over TCP as well as on the QUIC
    // video channel, and take the same route as those of the control stream.
    if (isControlPayload(payload)) return routeControl(std::move(payload));
    auto result = video_.handleVideoPayload(payload);
    // A new format is announced before the frame that came with it, so the handler knows the
    // configuration and picture size when that frame arrives.
    if (result.newFormat && effects_.codecConfigurationChanged)
        effects_.codecConfigurationChanged(result.newFormat, PictureSize{result.newFormat->width, result.newFormat->height});
    if (result.frame && effects_.presentationFrame)
        effects_.presentationFrame(std::move(result.frame->sample), result.frame->captureMs, result.frame->sendMs);
}

// --- QUIC media streams ---

void ReceiverFramePipeline::armMediaReceive(const MediaRead& media) {
    // A stream that is already gone ends its loop without a report.
    auto stream = media.stream.lock();
    if (!stream) return;
    std::weak_ptr<ReceiverFramePipeline> weak = weak_from_this();
    stream->receive(1, kReceiveMaximum, [weak, media, queue = queue_](std::string data, bool isComplete,
                                                                        std::optional<Error> error) {
        if (!weak.lock()) return;
        queue->post([weak, media, data = std::move(data), isComplete, error = std::move(error)]() mutable {
            if (auto me = weak.lock()) me->handleMediaReceive(media, std::move(data), isComplete, std::move(error));
        });
    });
}

void ReceiverFramePipeline::handleMediaReceive(const MediaRead& media, std::string data, bool isComplete,
                                               std::optional<Error> error) {
    auto group = media.group.lock();
    // A read left over from an earlier generation or a closed group ends its loop here.
    if (media.generation != generation_ || !group || group->isClosed()) return;
    if (!data.empty() && !appendMediaBytes(media, group, data)) return;
    // A failed media stream ends only its own loop; connectionFailed is reported from the
    // connection's loop alone.
    if (error) return;
    if (isComplete) {
        // A stream may end between frames. Bytes still in the assembler mean that it ended inside
        // one, and that closes the whole group.
        auto assembler = mediaAssemblers_.find(rawValue(media.channel));
        if (assembler != mediaAssemblers_.end() && assembler->second.bufferedByteCount() > 0) {
            auto close = streamEndedMidFrame(media.channel);
            closeOnQueue(group, close.error, close.detail);
        }
        return;
    }
    armMediaReceive(media);
}

bool ReceiverFramePipeline::appendMediaBytes(const MediaRead& media, const std::shared_ptr<QUICReceiverGroup>& group,
                                             const std::string& data) {
    if (media.generation != generation_ || group->isClosed() || media.channel == TransportChannel::control) {
        if (media.channel == TransportChannel::control)
            closeOnQueue(group, QUICApplicationError::unexpectedChannel, "control channel offered as media");
        return false;
    }
    syncState_->noteDataReceived(queue_->now());
    // One assembler per channel, made with the channel's first bytes, carries a partial frame from
    // one receive to the next.
    const uint8_t key = rawValue(media.channel);
    auto found = mediaAssemblers_.find(key);
    if (found == mediaAssemblers_.end()) {
        auto made = makeMediaFrameAssembler(media.channel);
        if (!made) {
            closeOnQueue(group, made.error().error, made.error().detail);
            return false;
        }
        found = mediaAssemblers_.emplace(key, std::move(*made)).first;
    }
    auto payloads = found->second.append(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
    if (!payloads) {
        // The close reason is taken and the assembler erased before closeOnQueue clears the map,
        // which would leave the iterator invalid.
        auto close = mediaFramingFailure(media.channel, payloads.error());
        mediaAssemblers_.erase(found);
        closeOnQueue(group, close.error, close.detail);
        return false;
    }
    for (auto& payload : *payloads) {
        // Asked again for each payload, so an admission that changes during a batch counts from
        // the next payload on. Without the callback nothing is admitted.
        const bool admitted = effects_.mediaAdmitted && effects_.mediaAdmitted(media.generation);
        // Control was refused at the top, so a channel other than video follows the audio rules.
        PayloadRoute route = media.channel == TransportChannel::video ? routeQUICVideoPayload(payload, admitted)
                                                                      : routeQUICAudioPayload(payload, admitted);
        switch (route.kind) {
            case PayloadKind::closeConnection:
                // The remaining payloads of this batch are dropped, and the false result keeps
                // handleMediaReceive from arming another read.
                closeOnQueue(group, route.close->error, route.close->detail);
                return false;
            case PayloadKind::control: routeControl(std::move(payload)); break;
            case PayloadKind::audio:
                if (effects_.audioPayload) effects_.audioPayload(std::move(payload));
                break;
            case PayloadKind::video: handleVideoPayload(std::move(payload)); break;
            case PayloadKind::skipped: break;
        }
    }
    return true;
}

}  // namespace velkora
