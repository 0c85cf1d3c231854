#include "sender/handshake/SessionFollow.h"

#include "sender/capture/SenderStartErrors.h"

namespace velkora {

namespace {

Error cancellation() { return startCancelled("the start-up ended"); }

}  // namespace

SessionFollow::SessionFollow(Host::Reach session, std::shared_ptr<Scheduler> queue, Options options, Done done)
    : session_(std::move(session)), queue_(std::move(queue)), options_(std::move(options)), done_(std::move(done)) {}

void SessionFollow::finish(Result<ApplicationReadySession> result) {
    if (auto done = std::exchange(done_, nullptr)) done(std::move(result));
}

void SessionFollow::run() {
    auto host = session_();
    if (!host) return finish(unexpected(cancellation()));
    host->waitForHello([self = shared_from_this()](Result<ApplicationReadySession> hello) {
        self->afterFirstHello(std::move(hello));
    });
}

void SessionFollow::stale(uint64_t generation) {
    options_.log("sessionDebug: ignored stale capture start generation=" + std::to_string(generation));
    finish(unexpected(cancellation()));
}

void SessionFollow::followAgain(const std::string& line, uint64_t generation) {
    if (retries_ == kRetries) return stale(generation);
    options_.log(line);
    ++retries_;
    queue_->schedule(kPause, [self = shared_from_this()] {
        if (self->options_.cancelled && self->options_.cancelled()) return self->finish(unexpected(cancellation()));
        self->run();
    });
}

void SessionFollow::afterFirstHello(Result<ApplicationReadySession> hello) {
    if (!hello) return finish(unexpected(hello.error()));
    auto host = session_();
    if (!host) return finish(unexpected(cancellation()));
    const uint64_t generation = hello->generation;
    const bool current = host->isApplicationReady(generation);
    if (host->stopped()) return stale(generation);
    if (!current)
        return followAgain("sessionDebug: startup follows the session — hello generation=" + std::to_string(generation) +
                               " was superseded before capture",
                           generation);
    host->awaitSessionAdmission([self = shared_from_this()](Result<uint64_t> admitted) {
        self->afterAdmission(std::move(admitted));
    });
}

void SessionFollow::afterAdmission(Result<uint64_t> admitted) {
    if (!admitted) return finish(unexpected(admitted.error()));
    auto host = session_();
    if (!host) return finish(unexpected(cancellation()));
    host->waitForHello([self = shared_from_this(), generation = *admitted](Result<ApplicationReadySession> hello) {
        self->afterSecondHello(generation, std::move(hello));
    });
}

void SessionFollow::afterSecondHello(uint64_t admitted, Result<ApplicationReadySession> hello) {
    if (!hello) return finish(unexpected(hello.error()));
    auto host = session_();
    if (!host) return finish(unexpected(cancellation()));
    const bool authorized = host->isAdmittedFor(admitted);
    if (host->stopped()) return stale(admitted);
    if (hello->generation == admitted && authorized) return finish(std::move(*hello));
    followAgain("sessionDebug: startup follows the session — admitted generation=" + std::to_string(admitted) +
                    " was superseded before capture",
                admitted);
}

}  // namespace velkora
