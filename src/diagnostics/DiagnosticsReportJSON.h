#pragma once
// The number conventions of the diagnostics records' JSON: a real number that is not finite is written as
// the string "inf", "-inf" or "nan" and read back from it; integers must be whole JSON numbers.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace velkora {

nlohmann::ordered_json jsonReportValue(double value);
// A JSON number (not a Boolean) or one of the three strings; none otherwise.
std::optional<double> jsonReportNumber(const nlohmann::json& value);
// A whole JSON number within the bounds; none otherwise.
std::optional<int64_t> jsonReportInteger(const nlohmann::json& value, int64_t min, int64_t max);
// The text of a report file: keys sorted at every level, pretty-printed, ending in a newline; none when
// the JSON writer refuses (text that is not UTF-8). Every diagnostics and lab file is written with it.
std::optional<std::string> encodeReportDocument(const nlohmann::ordered_json& document);

}  // namespace velkora
