/*
 * Converts between doubles, bounded integers and JSON values for the diagnostics records, and
 * turns a finished document into text. jsonReportValue and jsonReportNumber mirror each other, so
 * infinities and NaN survive a round trip; without the three strings the JSON writer would emit
 * null for them.
 */
#include "diagnostics/DiagnosticsReportJSON.h"

#include <cmath>
#include <limits>

#include "foundation/NumericPayloadReaders.h"

namespace velkora {

nlohmann::ordered_json jsonReportValue(double value) {
    if (std::isfinite(value)) return value;
    if (std::isnan(value)) return "nan";
    return value > 0 ? "inf" : "-inf";
}

std::optional<double> jsonReportNumber(const nlohmann::json& value) {
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    if (text == "inf") return std::numeric_limits<double>::infinity();
    if (text == "-inf") return -std::numeric_limits<double>::infinity();
    if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
    return std::nullopt;
}

std::optional<int64_t> jsonReportInteger(const nlohmann::json& value, int64_t min, int64_t max) {
    // Unsigned comes first because is_number_integer is also true for unsigned values, and reading
    // 2^63 as int64_t would turn it negative.
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<uint64_t>();
        // A negative max cast to uint64_t would become huge and let nearly everything pass.
        if (max < 0 || unsignedValue > uint64_t(max)) return std::nullopt;
        const auto read = int64_t(unsignedValue);
        return read < min ? std::nullopt : std::optional<int64_t>(read);
    }
    if (value.is_number_integer()) {
        const auto read = value.get<int64_t>();
        return read < min || read > max ? std::nullopt : std::optional<int64_t>(read);
    }
    return numericIntValue(&value, min, max, true);
}

std::optional<std::string> encodeReportDocument(const nlohmann::ordered_json& document) {
    // An object of the unordered kind keeps its keys sorted, at every level.
    const nlohmann::json sorted(document);
    try {
        return sorted.dump(2) + "\n";
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace velkora
