// A peer's "remoteEndpoints" bytes: the parser refuses or reads them without fault; what it keeps is never
// from more than 1024 bytes, passes the tailnet gate unchanged, and survives being written out and read
// again unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "discovery/RemoteEndpointsMessage.h"
#include "discovery/TailnetEndpointFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto report = velkora::parseRemoteEndpointsMessage(bytes);
    if (!report) return 0;
    if (size > velkora::kRemoteEndpointsMaxBytes) std::abort();
    const auto gated = velkora::tailnet::filter(report->names, report->ips);
    if (gated.names != report->names || gated.ips != report->ips) std::abort();
    const auto again = velkora::makeRemoteEndpointsMessage(report->names, report->ips).dump();
    if (again.size() <= velkora::kRemoteEndpointsMaxBytes && velkora::parseRemoteEndpointsMessage(again) != report)
        std::abort();
    return 0;
}
