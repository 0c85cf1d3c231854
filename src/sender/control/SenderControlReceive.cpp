// The control receive loop: one read outstanding at a time, alternating a 4-byte header and its
// payload; each payload is dispatched before the next header is asked for, so messages are handled
// strictly in order. The loop ends with its connection, or silently once the connection is replaced.
#include "sender/control/SenderControlReceive.h"

#include <cerrno>
#include <nlohmann/json.hpp>

#include "foundation/Log.h"
#include "sender/pointer/CursorImageReporter.h"
#include "sender/pointer/CursorReporter.h"
#include "sender/control/SenderControlDispatcher.h"
#include "sender/session/SenderSession.h"
#include "transport/framing/FramePayloadRules.h"
#include "wire/framing/LengthPrefixedFrame.h"
#include "wire/ControlMessageParse.h"

namespace velkora {
namespace {

std::string describe(const NetworkError& error) {
    return error.description.empty() ? "error " + std::to_string(error.code) : error.description;
}

bool isCancellation(const NetworkError& error) {
    return error.domain == NetworkError::Domain::posix && error.code == ECANCELED;
}

}  // namespace

// A transport connection as the loop reads it: completions hop onto the sender queue, a clean end of
// the stream reads as the end, every other failure as an error.
class TransportFrameSource final : public ControlFrameSource {
public:
    TransportFrameSource(std::shared_ptr<SenderTransportConnection> connection, std::shared_ptr<Scheduler> queue)
        : connection_(std::move(connection)), queue_(std::move(queue)) {}
    void receive(size_t count, std::function<void(ControlReceiveOutcome)> completion) override {
        connection_->receive(count, [queue = queue_, completion = std::move(completion)](Result<std::string> bytes) {
            ControlReceiveOutcome outcome;
            if (bytes) outcome.content = std::move(*bytes);
            else if (bytes.error().code == 0) outcome.isComplete = true;
            else outcome.error = NetworkError{NetworkError::Domain::posix, bytes.error().code, bytes.error().message};
            queue->post([completion, outcome = std::move(outcome)] { completion(outcome); });
        });
    }
    const void* connectionIdentity() const override { return connection_.get(); }

private:
    std::shared_ptr<SenderTransportConnection> connection_;
    std::shared_ptr<Scheduler> queue_;
};

bool SenderSession::isCurrentConnection(const ControlFrameSource* connection) const {
    return connection_ && connection && connection_->isCurrentConnection(connection->connectionIdentity());
}

bool SenderSession::isCurrentConnection(const SenderTransportConnection* connection) const {
    return connection_ && connection_->isCurrentConnection(connection);
}

void SenderSession::startControlReceiveLoop(const std::shared_ptr<SenderTransportConnection>& connection) {
    startControlReceive(std::make_shared<TransportFrameSource>(connection, queue_));
}

void SenderSession::startControlReceive(std::shared_ptr<ControlFrameSource> connection) {
    auto source = connection;
    source->receive(kFrameLengthSize, [box = selfBox_, connection = std::move(connection)](ControlReceiveOutcome outcome) {
        receiveControlHeader(box, connection, std::move(outcome));
    });
}

void SenderSession::receiveControlHeader(const std::shared_ptr<SenderSessionSelfBox>& box,
                                     const std::shared_ptr<ControlFrameSource>& connection,
                                     ControlReceiveOutcome outcome) {
    auto sender = box->load().lock();
    bool current = false;
    if (sender) {
        sender->assertOnQueue("control header receive");
        current = sender->isCurrentConnection(connection.get());
    }
    if (!outcome.error) {
        if (sender && current && outcome.content && outcome.content->size() == kFrameLengthSize) {
            uint32_t length = readFrameLength(reinterpret_cast<const uint8_t*>(outcome.content->data()));
            auto checked = checkSenderControlFrameLength(length);
            if (checked) {
                connection->receive(length, [box, connection, length](ControlReceiveOutcome next) {
                    receiveControl(box, connection, std::move(next), length);
                });
                return;
            }
            sender->logLine(checked.error().message);
        }
        // The end of the stream, a malformed header or a frame too large to read.
        sender = box->load().lock();
        if (sender && sender->isCurrentConnection(connection.get())) {
            sender->logLine("control receive ended: EOF");
            if (sender->recovery_) {
                sender->recovery_->invalidateSession("controlEOF");
                // A malformed or oversized header is no end the device chose.
                if (outcome.content && !outcome.content->empty())
                    sender->recovery_->handleConnectionLoss("control EOF");
                else
                    sender->recovery_->handleOrderlyEnd();
            }
        }
        return;
    }
    std::string description = describe(*outcome.error);
    if (sender) sender->logLine("control receive ended: " + description);
    else velkora::log("control receive ended: " + description);
    sender = box->load().lock();
    if (sender && sender->isCurrentConnection(connection.get()) && !isCancellation(*outcome.error) && sender->recovery_)
        sender->recovery_->handleConnectionLoss("receive failed: " + description);
}

void SenderSession::receiveControl(const std::shared_ptr<SenderSessionSelfBox>& box,
                               const std::shared_ptr<ControlFrameSource>& connection, ControlReceiveOutcome outcome,
                               size_t expected) {
    auto sender = box->load().lock();
    bool current = false;
    if (sender) {
        sender->assertOnQueue("control payload receive");
        current = sender->isCurrentConnection(connection.get());
    }
    if (sender && current && !outcome.error && outcome.content && outcome.content->size() == expected) {
        if (sender->isCurrentConnection(connection.get())) sender->handleControlMessage(*outcome.content);
        connection->receive(kFrameLengthSize, [box, connection](ControlReceiveOutcome next) {
            receiveControlHeader(box, connection, std::move(next));
        });
        return;
    }
    sender = box->load().lock();
    if (!sender || !sender->isCurrentConnection(connection.get())) return;
    // A payload shorter or longer than announced counts as the end of the stream.
    sender->logLine("control payload receive ended: " + (outcome.error ? describe(*outcome.error) : std::string("EOF")));
    if (sender->recovery_) {
        sender->recovery_->invalidateSession(outcome.error ? "controlReceiveFailed" : "controlEOF");
        sender->recovery_->handleConnectionLoss("control receive ended");
    }
}

void SenderSession::handleControlMessage(const std::string& payload) {
    lastReceived_ = queue_->now();
    controlDispatcher_->dispatch(payload);
}

void SenderSession::startCursorReports(uint32_t display) {
    cursorReporter_->start(display);
    cursorImageReporter_->start(display);
}

void SenderSession::stopCursorReports() {
    cursorReporter_->stop();
    cursorImageReporter_->stop();
}

void SenderSession::forgetCursorSent() {
    cursorReporter_->forgetSent();
    cursorImageReporter_->forgetSent();
}

void SenderSession::receiveHello(const std::string& payload) {
    auto message = wire::parseControlMessage(std::string_view(payload));
    if (message && message->is_object()) handleHello(payload, *message);
}

void SenderSession::receiveInviteResponse(const nlohmann::json& message) {
    admission_->handleInviteResponse(message, facts_.connectionGeneration);
}

}  // namespace velkora
