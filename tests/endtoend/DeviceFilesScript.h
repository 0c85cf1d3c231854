#pragma once
// The requests a device played by the end-to-end driver sends a computer's file service (its "device"
// command with a script), and what it heard back.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velkora::testing {

// `requests` at `file`, one a line, as the driver reads a script.
inline bool writeDeviceScript(const std::filesystem::path& file, const std::vector<nlohmann::json>& requests) {
    std::ofstream out(file);
    for (const auto& request : requests) out << request.dump() << "\n";
    return bool(out);
}

// The lines the device heard from the computer's file service, in the order they came (a line that is no
// JSON reads as a discarded value).
inline std::vector<nlohmann::json> filesAnswers(const std::string& output) {
    std::vector<nlohmann::json> answers;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("files ", 0) == 0) answers.push_back(nlohmann::json::parse(line.substr(6), nullptr, false));
    return answers;
}

// The answer to the request `req` of the script: the device's line with its op; an empty object when
// none came.
inline nlohmann::json answerTo(const std::string& output, const std::string& op, int req) {
    for (auto& answer : filesAnswers(output))
        if (answer.is_object() && answer.value("op", "") == op && answer.value("req", 0) == req) return answer;
    return nlohmann::json::object();
}

// The names of the entries of a "list" answer, in its order.
inline std::vector<std::string> listedNames(const nlohmann::json& answer) {
    std::vector<std::string> names;
    for (const auto& entry : answer.value("entries", nlohmann::json::array())) names.push_back(entry.value("name", ""));
    return names;
}

}  // namespace velkora::testing
