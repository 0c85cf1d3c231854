#pragma once
// The receiver's hello, the first message of every session: display size and scale, device kind,
// identity, protocol levels, the largest stream it takes, its codecs and transports and, for a computer,
// the addresses it can be reached at. `makeReceiverHello` is the pure message; `ReceiverHelloSender`
// gathers the facts from the shared boxes and sends it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "adaptive/ReceiverAdaptiveState.h"
#include "platform/network/NetworkInterfaces.h"
#include "receiver/control/ReceiverControlSender.h"
#include "receiver/hello/ReceiverHelloState.h"

namespace velkora {

inline constexpr int kReceiverProtocolVersion = 23;
inline constexpr int kReceiverPairingProtocolVersion = 13;
inline constexpr const char* kComputerDeviceKind = "Mac";

struct ReceiverHelloFacts {
    ReceiverDisplayGeometryState::Snapshot geometry;
    std::string deviceKind = kComputerDeviceKind;
    std::string peerID;
    int protocolVersion = kReceiverProtocolVersion;
    std::optional<ReceiverDisplayMode> requestedMode;
    std::optional<int> maxEncodeWide;
    std::optional<int> maxEncodeHigh;
    std::optional<int> maxFPS;
    std::vector<std::string> codecs{"h264"};
    bool quicAvailable = false;
    std::vector<std::string> addrs;  // "addrs" only when not empty
};

nlohmann::ordered_json makeReceiverHello(const ReceiverHelloFacts& facts);

// The receiver's constants that every hello carries.
struct ReceiverHelloIdentity {
    std::string deviceKind = kComputerDeviceKind;
    std::string peerID;
    std::optional<int> maxEncodeWide;
    std::optional<int> maxEncodeHigh;
    std::optional<int> maxFPS;
    bool advertisesAddresses() const { return deviceKind == kComputerDeviceKind; }
};

// Where the hello's adaptive keys come from, and the monotonic seconds it records the hello at; no state:
// the hello carries no adaptive keys.
struct ReceiverHelloAdaptiveSource {
    ReceiverAdaptiveState* state = nullptr;
    std::function<double()> monotonicSeconds;
};

class ReceiverHelloSender {
public:
    using InterfaceList = std::function<std::vector<InterfaceAddressEntry>()>;
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    ReceiverHelloSender(ReceiverHelloIdentity identity, std::shared_ptr<ReceiverHelloState> state,
                        std::shared_ptr<ReceiverDisplayGeometryState> geometry, ReceiverControlSender sender,
                        InterfaceList interfaces, std::vector<std::string> codecs, WallClock wallClock = {},
                        ReceiverHelloAdaptiveSource adaptive = {});

    // Sends the hello on `connection` (no completion) and remembers the addresses it carried.
    void send(const std::shared_ptr<ReceiverSessionLink>& connection) const;
    // The address watch: sends the hello again when the reachable addresses differ from the last ones
    // announced (order counts).
    void resendIfAddressesChanged(const std::shared_ptr<ReceiverSessionLink>& connection) const;

    std::vector<std::string> currentAddresses() const;
    const std::shared_ptr<ReceiverHelloState>& state() const { return state_; }
    const std::shared_ptr<ReceiverDisplayGeometryState>& geometry() const { return geometry_; }

private:
    ReceiverHelloIdentity identity_;
    std::shared_ptr<ReceiverHelloState> state_;
    std::shared_ptr<ReceiverDisplayGeometryState> geometry_;
    ReceiverControlSender sender_;
    InterfaceList interfaces_;
    std::vector<std::string> codecs_;
    WallClock wallClock_;
    ReceiverHelloAdaptiveSource adaptive_;
};

}  // namespace velkora
