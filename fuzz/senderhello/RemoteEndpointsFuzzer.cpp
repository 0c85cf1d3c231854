// A device's "remoteEndpoints" bytes: the parser refuses or reads them without fault; what it keeps is
// only private addresses and host names, never from more than 1024 bytes, and survives being written
// out and read again unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sender/RemoteEndpoints.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto report = velkora::parseRemoteEndpointsMessage(bytes);
    if (!report) return 0;
    if (size > 1024) std::abort();
    for (const auto& ip : report->ips)
        if (!velkora::isPrivateNetworkAddress(ip)) std::abort();
    for (const auto& name : report->names)
        if (name.empty() || name.size() > 253) std::abort();
    const auto again = velkora::makeRemoteEndpointsMessage(report->names, report->ips);
    if (again.size() <= 1024 && velkora::parseRemoteEndpointsMessage(again) != report) std::abort();
    return 0;
}
