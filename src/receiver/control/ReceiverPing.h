#pragma once
// The receiver's ping: every 2 s while running, {"type":"ping","t": wall-clock milliseconds since 1970,
// with its fraction} to the session connection; the sender's "pong" gives the round trip and the clock
// offset. Without a session connection nothing is sent. Runs on the receiver's queue.
#include <chrono>
#include <functional>

#include "foundation/Executor.h"
#include "receiver/control/ReceiverControlSender.h"

namespace velkora {

class ReceiverPing {
public:
    static constexpr Duration kInterval = std::chrono::seconds(2);
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    ReceiverPing(Scheduler& queue, ReceiverControlSender sender, WallClock wallClock = {});
    ~ReceiverPing();

    void start();
    void stop();
    // One tick: sends the ping now, to `connection` or else to the session connection.
    void sendPing(std::shared_ptr<ReceiverSessionLink> connection = nullptr) const;

private:
    void arm();

    Scheduler& queue_;
    ReceiverControlSender sender_;
    WallClock wallClock_;
    Timer timer_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace velkora
