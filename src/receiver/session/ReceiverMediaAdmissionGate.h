#pragma once
// Whether media of a connection may be accepted yet: the receiver session records the connection
// generation it serves and whether that session has been accepted; the frame pipeline asks per payload.
#include <cstdint>
#include <mutex>
#include <optional>

namespace velkora {

class ReceiverMediaAdmissionGate {
public:
    void setGeneration(int64_t generation) {
        std::lock_guard guard(lock_);
        generation_ = generation;
    }
    void setAdmitted(bool admitted) {
        std::lock_guard guard(lock_);
        admitted_ = admitted;
    }
    bool isAdmitted(int64_t generation) const {
        std::lock_guard guard(lock_);
        return admitted_ && generation_ == generation;
    }

private:
    mutable std::mutex lock_;
    std::optional<int64_t> generation_;
    bool admitted_ = false;
};

}  // namespace velkora
