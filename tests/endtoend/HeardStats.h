#pragma once
// The receiver's "stats" as the sender heard them: the sender logs each one it hears as a line
// "PHONE-STATS <the message> | <its own drops>"; a line cut short or not an object is left out.
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velkora::testing {

// In the order heard, from the sender's log text `log`.
inline std::vector<nlohmann::json> statsHeard(const std::string& log) {
    std::vector<nlohmann::json> heard;
    std::istringstream lines(log);
    const std::string marker = "PHONE-STATS ";
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(marker);
        if (at == std::string::npos) continue;
        const size_t end = line.find(" | ", at);
        auto stats = nlohmann::json::parse(line.substr(at + marker.size(), end - at - marker.size()), nullptr, false);
        if (stats.is_object()) heard.push_back(std::move(stats));
    }
    return heard;
}

}  // namespace velkora::testing
