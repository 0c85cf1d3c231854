// Messages from the USB multiplexer and lockdown replies: a header and a property-list body either fail
// as a protocol error or give a dictionary; what is read from it never crashes.
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/usbmux/Usbmux.h"

using namespace velkora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto length = usbmux::bodyLength(bytes.substr(0, usbmux::kHeaderSize));
    if (length && (*length >= 0xFFFF0 || size < usbmux::kHeaderSize)) std::abort();
    if (!length && length.error().kind != UsbmuxFailure::Kind::protocolError) std::abort();
    std::string_view body = size > usbmux::kHeaderSize ? bytes.substr(usbmux::kHeaderSize) : std::string_view();
    auto message = usbmux::readBody(body);
    if (message) {
        if (!message->is_object()) std::abort();
        (void)usbmux::deviceFromProperties(*message);
        auto properties = message->find("Properties");
        if (properties != message->end()) (void)usbmux::deviceFromProperties(*properties);
    } else if (message.error().kind != UsbmuxFailure::Kind::protocolError) {
        std::abort();
    }
    (void)usbmux::lockdownReplyLength(bytes.substr(0, 4));
    auto name = usbmux::lockdownName(body);
    if (name && name->empty()) std::abort();
    return 0;
}
