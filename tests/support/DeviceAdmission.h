#pragma once
// Brings a sender session to an admitted connection by the steps a real device takes: the session dials a
// paired device whose transport controller presents the pinned key, the controller adopts connections until
// the wanted generation is the live one, the device's hello arrives as a control message and the device
// accepts the invitation; input is granted the way the device's request and the owner's answer grant it.
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "sender/session/SenderSession.h"
#include "support/RecordingConnectionControl.h"

namespace velkora::testing {

// The device a test session dials, and the transport controller that presents its key.
struct PairedDevice {
    std::string id = "device-1";
    std::string key = "pinned-key";
    std::shared_ptr<RecordingConnectionControl> control = std::make_shared<RecordingConnectionControl>();

    // The session dials this device over TCP (unless `settings` name a transport already), its transport
    // controller presents the device's key and the trust store pins it.
    void dialledBy(SenderSettings& settings, SenderSessionEnvironment& environment) const {
        if (!settings.transport)
            settings.transport = SenderTransport{
                SenderTransport::Tcp{ConnectionEndpoint::hostPort("127.0.0.1", 9001), TLSSessionConfig{{}, key, id}}};
        if (!control->presentedKey) control->presentedKey = key;
        if (!environment.connection) environment.connection = control;
        if (!environment.pinnedKeyOf)
            environment.pinnedKeyOf = [id = id, key = key](const std::string& peer) -> std::optional<std::string> {
                if (peer == id) return key;
                return std::nullopt;
            };
    }
};

// The device's hello of protocol `pv`; `fields` adds to it or replaces its members.
inline nlohmann::json deviceHello(int64_t pv, nlohmann::json fields = nlohmann::json::object()) {
    nlohmann::json hello = {{"pixelsWide", 0}, {"pixelsHigh", 0}, {"scale", 1}, {"pv", pv}};
    hello.update(fields);
    return hello;
}

// The hello `hello` as the session reads it (it must decode).
inline DeviceHello decodedHello(const nlohmann::json& hello) { return *decodeDeviceHello(hello.dump()); }

// On the session's queue: the device answers the invitation of the live connection with `result`
// ("accepted", "pending", "declined", "blocked" or "cancelled"). A refusal after an acceptance leaves the
// connection up, no longer admitted.
inline void answerDeviceInvitation(SenderSession& s, const std::string& result) {
    s.handleControlMessage(
        nlohmann::json{{"type", "sessionInviteResponse"}, {"id", s.admission().invitation().id}, {"result", result}}
            .dump());
}

// On the session's queue: the transport controller adopts connections until `generation` is the live one,
// the device (`deviceID`, unless the hello names another) says `hello`, and a device above protocol 20
// accepts the invitation. Without an owner's approval to wait for, the session is then admitted.
inline void admitDevice(SenderSession& s, uint64_t generation, nlohmann::json hello,
                        const std::string& deviceID = "device-1") {
    while (s.facts().connectionGeneration < generation) s.transportDidConnect();
    hello["type"] = "hello";
    if (!hello.contains("id")) hello["id"] = deviceID;
    s.handleControlMessage(hello.dump());
    if (hello.value("pv", int64_t(1)) > 20) answerDeviceInvitation(s, "accepted");
}

// On the session's queue: the device asks for input and the owner allows its request `revision` of the
// live connection (the first request of a connection is revision 0), as the owner's answer does.
inline void grantDeviceInput(SenderSession& s, uint64_t revision = 0) {
    s.handleControlMessage(R"({"type":"allowInputRequest","allowed":true})");
    s.grantInputControl(s.facts().connectionGeneration, revision, false);
}

}  // namespace velkora::testing
