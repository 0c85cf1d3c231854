#pragma once
// Which connection of a sender session finished its application handshake: every new transport
// connection takes the next generation and starts not ready; an accepted hello marks it ready. Read and
// written under its own lock from any thread; the two values are always read together.
#include <cstdint>
#include <mutex>
#include <optional>

namespace velkora {

class AuthenticatedSessionState {
public:
    // A new transport connection: the next generation, not yet application-ready.
    uint64_t beginConnection() {
        std::lock_guard guard(lock_);
        applicationReady_ = false;
        return ++generation_;
    }
    // An invalidated session: the generation moves on and nothing is ready.
    uint64_t invalidate() { return beginConnection(); }
    // Marks `generation` ready only while it is still the current one; returns whether it did.
    bool markReady(uint64_t generation) {
        std::lock_guard guard(lock_);
        if (generation != generation_) return false;
        applicationReady_ = true;
        return true;
    }
    // The current generation when it is application-ready, else nothing.
    std::optional<uint64_t> readyGeneration() const {
        std::lock_guard guard(lock_);
        return applicationReady_ ? std::optional<uint64_t>(generation_) : std::nullopt;
    }
    bool isReady(uint64_t generation) const { return readyGeneration() == generation; }
    uint64_t generation() const {
        std::lock_guard guard(lock_);
        return generation_;
    }

private:
    mutable std::mutex lock_;
    uint64_t generation_ = 0;
    bool applicationReady_ = false;
};

}  // namespace velkora
