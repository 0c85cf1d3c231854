#pragma once
// The bundle information: name, version, build, relay endpoint and receiver-role trust, from the
// "velkora-bundle.json" file beside the program (installed: in share/velkora of its prefix). Read once, on first use.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace velkora {

class BundleInfo {
public:
    static const BundleInfo& main();
    // Tests replace the values the program reads (before first use by the code under test).
    static void overrideForTesting(std::map<std::string, std::string> values);
    // The same from the text of a bundle file, for values that are not texts.
    static void overrideForTestingFromJson(const std::string& text);

    // A text value; absent when missing or not a text.
    std::optional<std::string> string(const std::string& key) const;
    // A whole-number value; absent when missing, not a number, or a number with a fraction.
    std::optional<int64_t> integer(const std::string& key) const;
    // Nothing is read from text that is not one JSON object or nests past sixteen levels.
    static BundleInfo fromJson(const std::string& text);

private:
    std::map<std::string, std::string> values_;
    std::map<std::string, int64_t> integers_;
};

}  // namespace velkora
