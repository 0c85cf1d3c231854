#pragma once
// Follows a sender session until a hello and an admission belong to the same, still current connection
// generation: waits for the application-ready hello, then for the admission, then for the hello again,
// and starts over (a short pause and a log line each time, a few times at most) whenever the connection
// changed in between. Ends once with that hello and generation, or with a cancellation when the sender
// stopped, is gone or kept changing ("ignored stale capture start"). Steps run on the sender queue and
// reach the session only through `Host`.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Executor.h"
#include "foundation/Result.h"
#include "sender/handshake/HelloWait.h"

namespace velkora {

class SessionFollow : public std::enable_shared_from_this<SessionFollow> {
public:
    static constexpr Duration kPause = std::chrono::milliseconds(50);
    static constexpr int kRetries = 7;

    // What a follow asks of its session (queue).
    class Host {
    public:
        // The host while its session lives, the session kept alive while the result is held; empty once
        // the session is gone. Any thread.
        using Reach = std::function<std::shared_ptr<Host>()>;
        virtual ~Host() = default;
        virtual bool stopped() const = 0;
        // Connection `generation` finished its application handshake and is still the session's.
        virtual bool isApplicationReady(uint64_t generation) const = 0;
        // The session is admitted on connection `generation`.
        virtual bool isAdmittedFor(uint64_t generation) const = 0;
        // The accepted hello of the current connection, once it is application-ready; `waiter` on the queue.
        virtual void waitForHello(HelloWait::Waiter waiter) = 0;
        // The admitted connection generation, once admitted; `waiter` on the queue.
        virtual void awaitSessionAdmission(std::function<void(Result<uint64_t>)> waiter) = 0;
    };

    // The hello of the admitted connection; its generation is the admitted one.
    using Done = std::function<void(Result<ApplicationReadySession>)>;
    struct Options {
        std::function<void(std::string_view)> log;
        // Asked after every pause: true ends the follow with a cancellation.
        std::function<bool()> cancelled;
    };

    SessionFollow(Host::Reach session, std::shared_ptr<Scheduler> queue, Options options, Done done);
    // Starts following; call on the sender queue.
    void run();

private:
    void afterFirstHello(Result<ApplicationReadySession> hello);
    void afterAdmission(Result<uint64_t> admitted);
    void afterSecondHello(uint64_t admitted, Result<ApplicationReadySession> hello);
    void followAgain(const std::string& line, uint64_t generation);
    void stale(uint64_t generation);
    void finish(Result<ApplicationReadySession> result);

    Host::Reach session_;
    std::shared_ptr<Scheduler> queue_;
    Options options_;
    Done done_;
    int retries_ = 0;
};

}  // namespace velkora
