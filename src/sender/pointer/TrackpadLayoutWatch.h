#pragma once
// The display map a device used as a trackpad draws: while the device renews its watch (a 5 s lease), the
// monitors and the pointer are polled about 30 times a second and a "trackpadLayoutState" goes out
// whenever they changed. A lease that runs out, a watch that stops being allowed or a new connection ends
// the polling at the next poll. Runs on the session's queue; the poll chain holds the watch weakly.
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "foundation/Clock.h"
#include "foundation/Executor.h"
#include "wire/TrackpadLayout.h"
#include "platform/input/PointerScreen.h"

namespace velkora {

class TrackpadLayoutWatch : public std::enable_shared_from_this<TrackpadLayoutWatch> {
public:
    class Host {
    public:
        virtual ~Host() = default;
        // The device may watch now for `generation`, from inside a workspace or not.
        virtual bool watchAllowed(uint64_t generation, bool inWindow) = 0;
        virtual uint64_t liveGeneration() = 0;
        virtual void sendLayout(const nlohmann::ordered_json& message) = 0;
    };

    static constexpr Duration kLease = std::chrono::seconds(5);
    static constexpr Duration kPollInterval = std::chrono::microseconds(33333);

    // `screen` may be null: the layout is then empty.
    TrackpadLayoutWatch(std::shared_ptr<Scheduler> queue, std::shared_ptr<PointerScreen> screen, Host& host)
        : queue_(std::move(queue)), screen_(std::move(screen)), host_(host) {}
    ~TrackpadLayoutWatch();

    // A "trackpadLayoutWatch" with "on" and "workspaceTrackpad".
    void handle(bool on, bool inWindow);
    bool isPolling() const { return polling_; }

private:
    struct Lease {
        uint64_t generation = 0;
        Instant expires;
        bool inWindow = false;
    };
    void poll();
    void clear();
    TrackpadLayoutWire::Sample sample(bool inWindow);

    std::shared_ptr<Scheduler> queue_;
    std::shared_ptr<PointerScreen> screen_;
    Host& host_;
    std::optional<Lease> lease_;
    std::map<uint32_t, std::string> names_;
    bool polling_ = false;
    std::optional<TrackpadLayoutWire::Sample> last_;
    Timer next_;
};

}  // namespace velkora
