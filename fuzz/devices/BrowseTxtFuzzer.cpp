// The TXT records any device on the local network can publish: the keys this computer reads from them
// ("id", "cr", "qv", "pp") take any bytes and answer only what well-formed values say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "devices/connect/ConnectionTarget.h"
#include "devices/paired/SenderPairing.h"
#include "transport/policy/QUICDiscoveryHintStore.h"

namespace {

bool allDigits(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

// Input: lines of "key=value" (a line without "=" is a key with an empty value).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    velkora::TxtRecord txt;
    while (!input.empty()) {
        auto end = input.find('\n');
        std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        auto equals = line.find('=');
        std::string key(line.substr(0, equals));
        txt[key] = equals == std::string_view::npos ? std::string() : std::string(line.substr(equals + 1));
    }
    velkora::BrowseResult result{std::nullopt, txt};
    for (const char* key : {"id", "cr"}) {
        auto value = result.txtValue(key);
        if (value.has_value() != txt.contains(key)) std::abort();
    }
    if (auto hint = velkora::QUICDiscoveryHint::fromTXT(txt)) {
        if (hint->peerID.empty() || hint->peerID != txt.at("id") || !allDigits(txt.at("qv"))) std::abort();
    }
    if (velkora::pairingProtocolTooOld(result) && !allDigits(txt.at("pp"))) std::abort();
    return 0;
}
