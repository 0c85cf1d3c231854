#pragma once
// One connection to the relay service with its line buffer: the control link, a pending dial, an
// accepting entry, later the link under a tunnel. Relay queue only.
#include <functional>
#include <memory>

#include "routes/RelayConnection.h"
#include "routes/RelayMessage.h"

namespace velkora {

class RelayLink : public std::enable_shared_from_this<RelayLink> {
public:
    explicit RelayLink(std::shared_ptr<RelayConnection> connection) : connection_(std::move(connection)) {}

    RelayConnection& connection() { return *connection_; }
    const std::shared_ptr<RelayConnection>& connectionPointer() const { return connection_; }
    RelayLineBuffer& buffer() { return buffer_; }
    bool closed() const { return closed_; }

    // The message's line as one send; failures show through the connection's state.
    void send(const RelayMessage& message);
    // Each decoded line to `handler` until it answers false (what follows stays buffered); `onEnd` when
    // the input ends, fails or a line is too long. Undecodable lines are skipped.
    void readLines(std::function<bool(const RelayMessage&)> handler, std::function<void()> onEnd);
    void close();

    static constexpr size_t kReadSize = 16'384;

private:
    void readNext(std::shared_ptr<std::function<bool(const RelayMessage&)>> handler,
                  std::shared_ptr<std::function<void()>> onEnd);
    std::shared_ptr<RelayConnection> connection_;
    RelayLineBuffer buffer_;
    bool closed_ = false;
};

}  // namespace velkora
