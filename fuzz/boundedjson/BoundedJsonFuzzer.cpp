// The bounded JSON parse against the JSON library's own: for any bytes both read the same value, with the
// same kind of every number, or refuse them for the same reason.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/DepthBoundedJSON.h"

namespace {

bool sameKinds(const nlohmann::json& a, const nlohmann::json& b) {
    if (a.type() != b.type()) return false;
    if (a.is_array()) {
        for (size_t i = 0; i < a.size(); ++i)
            if (!sameKinds(a[i], b[i])) return false;
    } else if (a.is_object()) {
        for (auto item = a.begin(); item != a.end(); ++item)
            if (!sameKinds(item.value(), b.at(item.key()))) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // A small bound, so that short inputs reach it.
    constexpr int kDepth = 6;
    const auto reference = velkora::parseDepthBoundedJSONByLibrary(text, kDepth);
    const auto parsed = velkora::parseDepthBoundedJSON(text, kDepth);
    if (parsed.ok() != reference.ok()) std::abort();
    if (!reference.ok()) {
        if (parsed.error() != reference.error()) std::abort();
        return 0;
    }
    // The values' own comparison, then the kinds it does not tell apart (0 and 0u, 1 and 1.0).
    if (*parsed != *reference || parsed->dump() != reference->dump() || !sameKinds(*parsed, *reference)) std::abort();
    return 0;
}
