#include "foundation/StoredJSONText.h"

#include "foundation/DepthBoundedJSON.h"
#include "foundation/UserDefaults.h"

namespace velkora {

nlohmann::json storedJSONText(std::string_view text) {
    auto parsed = parseDepthBoundedJSON(text, JsonDefaultsStore::kMaxFileDepth - 1);
    if (!parsed) return nlohmann::json(nlohmann::json::value_t::discarded);
    return std::move(*parsed);
}

}  // namespace velkora
