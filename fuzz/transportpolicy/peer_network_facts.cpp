// Bytes from peers and from the network: a hello's "cost" object, a service's TXT "id"/"qv" pair, and
// address texts that the route and address tests read.
#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "../ControlMessage.h"
#include "transport/policy/ConnectionRoute.h"
#include "transport/policy/NetworkCost.h"
#include "transport/quic/QUICDialEndpoint.h"
#include "transport/policy/QUICDiscoveryHintStore.h"

// Feeds the same input in turn to independent readers, as JSON, as a split pair and as a bare
// address; no result is checked, so only a crash, an uncaught exception or a sanitizer report
// fails a run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velkora;
    std::string text(reinterpret_cast<const char*>(data), size);

    auto json = fuzzing::controlMessage(text);
    if (!json.is_discarded()) {
        (void)NetworkCost::reportFromHelloCost(json);
        // The object test comes first because indexing a JSON array or string by key throws.
        if (json.is_object() && json.contains("cost")) (void)NetworkCost::reportFromHelloCost(json["cost"]);
    }

    auto split = text.find('\n');
    // "a\nb\nc" gives id "a" and qv "b\nc". Without a newline the id is the whole text; qv needs
    // its own case, since npos + 1 wraps to 0 and would copy everything.
    std::map<std::string, std::string> txt{{"id", text.substr(0, split)},
                                           {"qv", split == std::string::npos ? "" : text.substr(split + 1)}};
    (void)QUICDiscoveryHint::fromTXT(txt);

    (void)isTailnetAddress(text);
    (void)isLinkLocalAddressText(text);
    (void)addressScopeSuffix(text);
    (void)hasPeerToPeerScope(text);
    (void)classifyConnectionRoute(false, false, {text}, text);
    auto endpoint = ConnectionEndpoint::hostName(text, 9001);
    (void)endpointAddressBytes(endpoint);
    (void)ConnectionPathEvidence::remoteAddressFacts(endpoint);
    (void)ConnectionPathEvidence::remoteAddressFacts(ConnectionEndpoint::hostPort(text, 9001));
    return 0;
}
