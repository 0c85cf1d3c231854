#pragma once
// Follows a sender session until a hello and an admission belong to the same, still current connection
// generation: waits for the application-ready hello, then for the admission, then for the hello again,
// and starts over (a short pause and a log line each time, a few times at most) whenever the connection
// changed in between. Ends once with that hello and generation, or with a cancellation when the sender
// stopped, is gone or kept changing ("ignored stale capture start"). Steps run on the sender queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Executor.h"
#include "foundation/Result.h"
#include "sender/HelloWait.h"

namespace velkora {

class SessionFollow : public std::enable_shared_from_this<SessionFollow> {
public:
    // What the follow asks of the session it follows, on the sender queue.
    class Host {
    public:
        virtual ~Host() = default;
        virtual bool isStopped() const = 0;
        // Connection `generation` is the application-ready one.
        virtual bool isReady(uint64_t generation) const = 0;
        virtual bool isAdmittedFor(uint64_t generation) const = 0;
        virtual void waitForHello(HelloWait::Waiter waiter) = 0;
        virtual void awaitSessionAdmission(std::function<void(Result<uint64_t>)> waiter) = 0;
    };
    // The followed session while it lives, kept alive while the result is held; empty once it is gone.
    using Reach = std::function<std::shared_ptr<Host>()>;

    static constexpr Duration kPause = std::chrono::milliseconds(50);
    static constexpr int kRetries = 7;

    // The hello of the admitted connection; its generation is the admitted one.
    using Done = std::function<void(Result<ApplicationReadySession>)>;
    struct Options {
        std::function<void(std::string_view)> log;
        // Asked after every pause: true ends the follow with a cancellation.
        std::function<bool()> cancelled;
    };

    SessionFollow(Reach session, std::shared_ptr<Scheduler> queue, Options options, Done done);
    // Starts following; call on the sender queue.
    void run();

private:
    void afterFirstHello(Result<ApplicationReadySession> hello);
    void afterAdmission(Result<uint64_t> admitted);
    void afterSecondHello(uint64_t admitted, Result<ApplicationReadySession> hello);
    void followAgain(const std::string& line, uint64_t generation);
    void stale(uint64_t generation);
    void finish(Result<ApplicationReadySession> result);

    Reach session_;
    std::shared_ptr<Scheduler> queue_;
    Options options_;
    Done done_;
    int retries_ = 0;
};

}  // namespace velkora
