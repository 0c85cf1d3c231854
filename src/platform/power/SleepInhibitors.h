#pragma once
// Holding off the screen's idle blanking and the system's sleep for a while: each hold lasts until its
// handle is dropped. Any thread.
#include <memory>
#include <string>

namespace velkora {

class SleepInhibitors {
public:
    enum class What { idle, sleep };
    virtual ~SleepInhibitors() = default;
    // Nothing when the hold was refused.
    virtual std::shared_ptr<void> hold(What what, const std::string& why) = 0;
};

}  // namespace velkora
