#pragma once
// The receiver's hello as the sender reads it. Only the first three members are required; every other
// member is absent when the hello left it out (or sent null).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/AppGestureCommands.h"

namespace velkora {

struct DeviceHello {
    int64_t pixelsWide = 0;
    int64_t pixelsHigh = 0;
    double scale = 1;
    std::optional<std::string> device;
    std::optional<std::string> id;
    std::optional<int64_t> pv;      // protocol version
    std::optional<int64_t> pp;      // pairing protocol version, carried
    std::optional<std::string> requestedMode;
    std::optional<int64_t> ws;      // window support
    std::optional<int64_t> chunks;  // takes chunked control messages when greater than 0
    std::optional<int64_t> remoteEndpoints;
    std::optional<std::vector<std::string>> addrs;
    std::optional<int64_t> maxEncodeWide;
    std::optional<int64_t> maxEncodeHigh;
    std::optional<int64_t> maxFPS;
    std::optional<std::vector<std::string>> codecs;
    std::optional<bool> trayEnabled;
    std::optional<bool> keyboardButtonEnabled;
    std::optional<bool> functionTrayEnabled;
    std::optional<std::string> inputMode;
    std::optional<double> trackpadSensitivity;
    std::optional<bool> hapticsEnabled;
    std::optional<bool> avoidNotch;
    std::optional<std::string> pinchTarget;
    std::optional<std::string> rotateTarget;
    std::optional<bool> snapRotation;
    std::optional<int64_t> avSyncOffsetMs;
    std::optional<AppGestureCommands> appGestureCommands;

    int64_t protocolVersion() const { return pv.value_or(1); }
    bool supportsWorkspace() const { return ws && *ws > 0; }
    bool takesChunks() const { return chunks && *chunks > 0; }
    bool supportsHEVC() const;
    std::string deviceLabel() const { return device.value_or("device"); }

    bool operator==(const DeviceHello&) const = default;
};

// Reads a hello from the control message's bytes. Keys outside the record are ignored; a missing
// required key, or any present key whose value has the wrong JSON type, fails the whole hello. Integer
// members take only integral numbers within 64 bits, Booleans only true and false, doubles any number.
std::optional<DeviceHello> decodeDeviceHello(std::string_view bytes);

}  // namespace velkora
