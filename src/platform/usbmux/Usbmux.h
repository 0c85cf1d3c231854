#pragma once
// The USB multiplexer's wire: devices attached by cable are reached through a system service on a UNIX
// stream socket. Every message, both ways, is a 16-byte little-endian header (total length, version 1,
// type 8 for a property list, tag) and a property-list body whose root is a dictionary; a successful
// "Connect" turns the socket into a byte tunnel to a TCP port of the device. A device's lockdown service
// frames its property lists behind a 4-byte big-endian length. Bodies travel here as JSON values (a
// dictionary is an object, an integer a number); the property-list form stays inside the backend.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Result.h"

namespace velkora {

// One attached device as the multiplexer reports it; `deviceID` is valid until the device detaches.
struct UsbmuxDevice {
    int64_t deviceID = 0;
    std::string udid;  // the serial number; stable across attachments
    std::optional<std::string> name;
    bool operator==(const UsbmuxDevice&) const = default;
};

// Why the multiplexer could not give what was asked.
struct UsbmuxFailure {
    enum class Kind : uint8_t { result, protocolError, noDevice, refused };
    Kind kind = Kind::result;
    int status = 0;    // for `result`
    std::string text;  // for `protocolError`

    // "usbmuxd result 5", "usbmuxd protocol error: …", "no USB device attached", "the device is not
    // listening on the port".
    std::string description() const;
    static UsbmuxFailure of(Kind kind, int status = 0) { return {kind, status, {}}; }
    static UsbmuxFailure protocol(std::string text) { return {Kind::protocolError, 0, std::move(text)}; }
};

namespace usbmux {

inline constexpr size_t kHeaderSize = 16;
inline constexpr const char* kDefaultSocketPath = "/var/run/usbmuxd";
inline constexpr uint16_t kLockdownPort = 62078;

// A request frame: the dictionary with "ProgName" and "ClientVersionString" set to the program's name,
// as an XML property list behind its header (tag 1).
std::string requestFrame(const nlohmann::json& request);
// The body length a header announces; a total below 16 or of 1,048,576 and more is a protocol error
// ("bad message length N").
Result<uint32_t, UsbmuxFailure> bodyLength(std::string_view header);
// A body in any property-list form whose root is a dictionary; anything else is "non-dictionary message".
Result<nlohmann::json, UsbmuxFailure> readBody(std::string_view body);
// The device a properties dictionary describes: only a "USB" attachment with an integer "DeviceID" and a
// text "SerialNumber".
std::optional<UsbmuxDevice> deviceFromProperties(const nlohmann::json& properties);
// A device port as "PortNumber" carries it: its two bytes swapped.
inline uint16_t portNumber(uint16_t port) { return static_cast<uint16_t>((port >> 8) | (port << 8)); }

// The lockdown request for the device's name, framed.
std::string lockdownNameRequest();
// The reply length a 4-byte lockdown header announces; 0 or 65,536 and more is a protocol error.
Result<uint32_t, UsbmuxFailure> lockdownReplyLength(std::string_view header);
// The name in a lockdown reply: a dictionary whose "Value" is a non-empty text.
Result<std::string, UsbmuxFailure> lockdownName(std::string_view body);

}  // namespace usbmux
}  // namespace velkora
