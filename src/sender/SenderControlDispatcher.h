#pragma once
// The one place every control message of the device ends: the payload is parsed, passes three gates
// (served before admission, served while the privacy shield asks for the password, refused on the lock
// screen) and is routed by its "type" to the session, its input intake or its owner. Unknown types are
// logged once each, up to 16. Runs on the session's queue; handling is in arrival order.
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "foundation/LogThrottle.h"
#include "wire/WireEnumerations.h"
#include "sender/SenderControlDispatch.h"

namespace velkora {

class InputIntake;

class SenderControlDispatcher {
public:
    SenderControlDispatcher(ControlDispatchFacts& facts, SenderControlActions& actions, InputIntake& input)
        : facts_(facts), actions_(actions), input_(input) {}

    void dispatch(const std::string& payload);

    // The longest JSON text of the device's statistics that reaches the log.
    static constexpr size_t kMaxLoggedStatsBytes = 4096;

private:
    bool passesGates(const std::string& type, const nlohmann::json& message);
    void route(const std::string& type, const nlohmann::json& message, const std::string& payload);
    bool routeStreamRequest(const std::string& type, const nlohmann::json& message);
    bool routeSessionRequest(const std::string& type, const nlohmann::json& message);
    // pv >= `minimum` of the latest hello (1 when it has none).
    bool atLeast(int64_t minimum);
    // The hello says the device shows workspaces and window streaming is allowed.
    bool workspaceAllowed();
    void refuseWindowFrame(const nlohmann::json& message, WindowFrameResult result);
    void ping(const nlohmann::json& message);
    void stats(const nlohmann::json& message);
    void lockHost(const nlohmann::json& message);
    void displayModeRequest(const nlohmann::json& message);
    void videoRequest(const nlohmann::json& message);
    void unknown(const std::string& type);

    ControlDispatchFacts& facts_;
    SenderControlActions& actions_;
    InputIntake& input_;
    UnknownControlTypeLogPolicy unknownTypes_{16};
    bool loggedNativeGestureLimitation_ = false;
};

}  // namespace velkora
