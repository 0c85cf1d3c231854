#include "routes/RelayLink.h"

namespace velkora {

void RelayLink::send(const RelayMessage& message) { connection_->send(RelayMessage::line(message), [](bool) {}); }

void RelayLink::readLines(std::function<bool(const RelayMessage&)> handler, std::function<void()> onEnd) {
    readNext(std::make_shared<std::function<bool(const RelayMessage&)>>(std::move(handler)),
             std::make_shared<std::function<void()>>(std::move(onEnd)));
}

void RelayLink::readNext(std::shared_ptr<std::function<bool(const RelayMessage&)>> handler,
                         std::shared_ptr<std::function<void()>> onEnd) {
    connection_->receive(kReadSize, [self = shared_from_this(), handler, onEnd](RelayConnection::Received received) {
        if (self->closed_) return;
        self->buffer_.append(received.bytes);
        for (;;) {
            std::optional<std::string> line;
            try {
                line = self->buffer_.nextLine();
            } catch (const RelayLineBuffer::LineTooLong&) {
                return (*onEnd)();
            }
            if (!line) {
                if (received.ended || received.failed) return (*onEnd)();
                return self->readNext(handler, onEnd);
            }
            auto message = RelayMessage::decode(*line);
            if (!message) continue;
            if (!(*handler)(*message)) return;
            if (self->closed_) return;
        }
    });
}

void RelayLink::close() {
    if (closed_) return;
    closed_ = true;
    connection_->setStateHandler(nullptr);
    connection_->cancel();
}

}  // namespace velkora
