// The transport keys of a device's hello, "transports" and "qv": any JSON reads without fault, a list
// is taken only when every entry is a text, and a version only from a whole number that fits.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "../ControlMessage.h"
#include "transport/quic/QUICTransportSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto hello = velkora::fuzzing::controlMessage(data, size);
    if (hello.is_discarded()) return 0;
    auto capabilities = velkora::readQUICCapabilities(hello);
    if (!capabilities.transports.empty()) {
        const auto& list = hello["transports"];
        if (!list.is_array() || list.size() != capabilities.transports.size()) std::abort();
        for (size_t i = 0; i < list.size(); ++i)
            if (!list[i].is_string() || list[i].get<std::string>() != capabilities.transports[i]) std::abort();
    }
    if (capabilities.version) {
        const auto& version = hello["qv"];
        if (!version.is_number_integer()) std::abort();
        if (version.is_number_unsigned() ? version.get<uint64_t>() != uint64_t(*capabilities.version)
                                         : version.get<int64_t>() != *capabilities.version)
            std::abort();
    }
    // What the sender writes back reads as what it says.
    for (bool quic : {false, true}) {
        auto back = velkora::readQUICCapabilities(velkora::makeQUICCapabilities(quic));
        if ((back.version.has_value()) != quic) std::abort();
    }
    return 0;
}
