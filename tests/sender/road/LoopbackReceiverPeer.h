#pragma once
// A receiver on loopback built from the receiver's own media pieces: a pinned TLS listener, the frame
// pipeline reading each accepted connection and the video decoder. It greets the sender with a hello,
// accepts the session invitation, records the control messages and decodes every picture it receives.
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/Executor.h"
#include "receiver/media/FramePipelineSyncState.h"
#include "receiver/media/MediaByteStream.h"
#include "receiver/media/ReceiverFramePipeline.h"
#include "receiver/media/VideoDecodeSession.h"
#include "support/LoopbackTlsListener.h"
#include "support/TlsTestIdentities.h"
#include "wire/framing/LengthPrefixedFrame.h"
#include "transport/tls/TlsListener.h"

namespace velkora::testing {

class LoopbackReceiverPeer {
public:
    LoopbackReceiverPeer(std::shared_ptr<const TlsIdentity> identity, std::string senderKey, nlohmann::json hello)
        : hello_(std::move(hello)) {
        listener_ = listenPinnedOnLoopback(listenQueue_, std::move(identity), [senderKey] { return std::vector<std::string>{senderKey}; },
                                           [this](std::shared_ptr<TlsConnection> connection) { accept(std::move(connection)); });
    }
    ~LoopbackReceiverPeer() {
        if (listener_) listener_->stop();
        listenQueue_.sync([] {});
        // Reads still in flight end on the media queue after this: they find the peer closed.
        mediaQueue_->sync([this] {
            closed_ = true;
            if (pingTimer_) pingTimer_->cancel();
            if (connection_) connection_->cancel();
            connection_.reset();
            pipeline_.reset();
        });
    }

    uint16_t port() const { return listener_ ? listener_->port() : 0; }
    // Keeps only the `count` newest decoded pictures (all of them unless told), for a run that measures
    // memory over many of them.
    void keepNewestPictures(size_t count) {
        std::lock_guard guard(lock_);
        keptPictures_ = count;
    }
    // Drops the live connection as a receiver that lost it would; the listener stays.
    void resetConnection() {
        mediaQueue_->sync([this] {
            if (pingTimer_) pingTimer_->cancel();
            if (connection_) connection_->cancel();
            connection_.reset();
        });
    }

    // Sends `message` to the sender on the live connection, as the device would.
    void sendControl(nlohmann::json message) {
        mediaQueue_->sync([this, &message] { send(message); });
    }

    std::vector<nlohmann::json> controlMessages() const {
        std::lock_guard guard(lock_);
        return control_;
    }
    size_t controlCount() const {
        std::lock_guard guard(lock_);
        return control_.size();
    }
    // The control messages from the `first`th on, for a test that receives many.
    std::vector<nlohmann::json> controlMessagesFrom(size_t first) const {
        std::lock_guard guard(lock_);
        if (first >= control_.size()) return {};
        return {control_.begin() + long(first), control_.end()};
    }
    std::vector<std::string> controlTypes() const {
        std::vector<std::string> types;
        for (const auto& message : controlMessages()) types.push_back(message.value("type", ""));
        return types;
    }
    std::vector<DecodedPictureRef> pictures() const {
        std::lock_guard guard(lock_);
        return pictures_;
    }
    // Video samples the pipeline handed on, decoded or not.
    int samples() const {
        std::lock_guard guard(lock_);
        return samples_;
    }
    int connections() const {
        std::lock_guard guard(lock_);
        return connections_;
    }

private:
    void accept(std::shared_ptr<TlsConnection> connection) {
        mediaQueue_->post([this, connection] {
            if (closed_) return;
            {
                std::lock_guard guard(lock_);
                ++connections_;
            }
            connection_ = connection;
            ReceiverFramePipeline::OutputEffects effects;
            effects.controlMessage = [this](auto payload) {
                if (!closed_) control(std::string(payload.begin(), payload.end()));
            };
            effects.presentationFrame = [this](CompressedVideoSampleRef sample, auto, auto) {
                if (!closed_) decode(sample);
            };
            effects.mediaAdmitted = [](int64_t) { return true; };
            pipeline_ = ReceiverFramePipeline::create(mediaQueue_, effects,
                                                      std::make_shared<FramePipelineSyncState>(mediaQueue_->now()));
            pipeline_->reset(++generation_);
            pipeline_->start(MediaByteStream::overTls(connection), generation_, {}, nullptr);
            send(hello_);
            ping(connection);
        });
    }

    // A receiver pings its sender every second while the connection is the current one (media queue).
    void ping(const std::shared_ptr<TlsConnection>& connection) {
        if (connection != connection_) return;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(mediaQueue_->now().time_since_epoch()).count();
        send({{"type", "ping"}, {"t", ms}});
        pingTimer_ = mediaQueue_->schedule(std::chrono::seconds(1), [this, weak = std::weak_ptr<TlsConnection>(connection)] {
            if (auto live = weak.lock()) ping(live);
        });
    }

    // On the media queue.
    void control(const std::string& text) {
        auto message = nlohmann::json::parse(text, nullptr, false);
        if (message.is_discarded()) return;
        const bool invite = message.value("type", "") == "sessionInvite";
        const std::string id = message.value("id", "");
        {
            // Kept before the answer: a test that sees the session admitted finds its invite here.
            std::lock_guard guard(lock_);
            control_.push_back(std::move(message));
        }
        if (invite) send({{"type", "sessionInviteResponse"}, {"id", id}, {"result", "accepted"}});
    }
    void decode(const CompressedVideoSampleRef& sample) {
        if (!decoder_ || !decoder_->canAccept(*sample->format)) {
            auto opened = VideoDecodeSession::open(*sample->format);
            if (!opened.ok()) return;
            decoder_ = std::move(*opened);
        }
        {
            std::lock_guard guard(lock_);
            ++samples_;
        }
        auto output = decoder_->decode(*sample);
        if (output.status != 0 || !output.picture) return;
        std::lock_guard guard(lock_);
        pictures_.push_back(output.picture);
        if (pictures_.size() > keptPictures_) pictures_.erase(pictures_.begin(), pictures_.end() - long(keptPictures_));
    }
    void send(const nlohmann::json& message) {
        auto frame = makeLengthPrefixedFrame(message.dump());
        if (frame && connection_) connection_->send(std::string(frame->begin(), frame->end()), {});
    }

    nlohmann::json hello_;
    SerialQueue listenQueue_{"test.receiver.listen"};
    // Shared with the reads the pipeline arms: one that ends after the peer is gone still finds its queue.
    const std::shared_ptr<SerialQueue> mediaQueue_ = std::make_shared<SerialQueue>("test.receiver.media");
    std::shared_ptr<TlsListener> listener_;
    // Media queue.
    std::shared_ptr<TlsConnection> connection_;
    std::shared_ptr<ReceiverFramePipeline> pipeline_;
    std::unique_ptr<VideoDecodeSession> decoder_;
    int64_t generation_ = 0;
    Timer pingTimer_;
    bool closed_ = false;
    // Read from the test.
    mutable std::mutex lock_;
    std::vector<nlohmann::json> control_;
    std::vector<DecodedPictureRef> pictures_;
    int connections_ = 0;
    int samples_ = 0;
    size_t keptPictures_ = SIZE_MAX;
};

}  // namespace velkora::testing
