#pragma once
// A stored value kept as JSON text inside the defaults (the form some values had before they were kept as
// objects), read with the defaults file's own nesting bound, one level in as the value is: text that is
// not JSON, or nests deeper, reads as a discarded value, which every reader takes as nothing stored.
#include <string_view>

#include <nlohmann/json.hpp>

namespace velkora {

nlohmann::json storedJSONText(std::string_view text);

}  // namespace velkora
