#pragma once
// The session's one connection: each connection the listeners hand over becomes the session connection
// under a new generation (it is stored as the send target first, then the session resets for it, records
// it and sends its hello); a newer connection replaces an older one. The end of a connection counts only
// for the generation it belongs to. Receiver queue only.
#include <cstdint>
#include <functional>
#include <memory>

#include "receiver/SendTargetBox.h"

namespace velkora {

class ReceiverSessionConnection {
public:
    struct Effects {
        std::function<void(const std::shared_ptr<ReceiverSessionLink>&, int64_t generation)> beginAdoption;
        std::function<void(const std::shared_ptr<ReceiverSessionLink>&)> connectionReady;
        std::function<void(const std::shared_ptr<ReceiverSessionLink>&)> sendHello;
        std::function<void(bool connected)> connectedChanged;
    };

    ReceiverSessionConnection(std::shared_ptr<SendTargetBox> targets, Effects effects)
        : targets_(std::move(targets)), effects_(std::move(effects)) {}

    void adopt(std::shared_ptr<ReceiverSessionLink> connection);
    // The connection of `generation` ended (read error, closed by the peer): forgotten when current.
    void connectionEnded(int64_t generation);
    // Ends the session connection here: the one a closing was announced on closes gracefully, any
    // other current connection is cancelled.
    void drop(const std::shared_ptr<ReceiverSessionLink>& announcedOn);

    int64_t generation() const { return generation_; }
    const std::shared_ptr<ReceiverSessionLink>& current() const { return current_; }

private:
    void forget();

    std::shared_ptr<SendTargetBox> targets_;
    Effects effects_;
    std::shared_ptr<ReceiverSessionLink> current_;
    int64_t generation_ = 0;
};

}  // namespace velkora
