#include "foundation/BundleInfo.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "foundation/DepthBoundedJSON.h"

namespace velkora {

namespace {
std::mutex bundleMutex;
BundleInfo* overridden = nullptr;

std::string programFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}
}  // namespace

BundleInfo BundleInfo::fromJson(const std::string& text) {
    BundleInfo info;
    // The file is one flat object; text nested deeper than this is refused before it is built.
    constexpr int kMaxBundleFileDepth = 16;
    const auto parsed = parseDepthBoundedJSON(text, kMaxBundleFileDepth);
    if (!parsed || !parsed->is_object()) return info;
    const nlohmann::json& json = *parsed;
    for (auto& [key, value] : json.items()) {
        // An empty value in the generated file means the build left that key unset.
        if (value.is_string() && !value.get_ref<const std::string&>().empty()) info.values_[key] = value.get<std::string>();
        const bool fits = !value.is_number_unsigned() || value.get<uint64_t>() <= uint64_t(INT64_MAX);
        if (value.is_number_integer() && fits) info.integers_[key] = value.get<int64_t>();
    }
    return info;
}

const BundleInfo& BundleInfo::main() {
    std::lock_guard lock(bundleMutex);
    if (overridden) return *overridden;
    static BundleInfo* loaded = [] {
        // Beside the program in its build folder; installed, in the share folder of the same prefix.
        std::ifstream in(programFolder() + "/velkora-bundle.json");
        if (!in) in.open(programFolder() + "/../share/velkora/velkora-bundle.json");
        std::stringstream text;
        text << in.rdbuf();
        return new BundleInfo(fromJson(text.str()));
    }();
    return *loaded;
}

void BundleInfo::overrideForTesting(std::map<std::string, std::string> values) {
    std::lock_guard lock(bundleMutex);
    // Every override stays alive for the process: callers may still hold references to an earlier one.
    static auto* kept = new std::vector<std::unique_ptr<BundleInfo>>();
    kept->push_back(std::make_unique<BundleInfo>());
    kept->back()->values_ = std::move(values);
    overridden = kept->back().get();
}

void BundleInfo::overrideForTestingFromJson(const std::string& text) {
    auto parsed = fromJson(text);
    overrideForTesting(parsed.values_);
    std::lock_guard lock(bundleMutex);
    overridden->integers_ = std::move(parsed.integers_);
}

std::optional<int64_t> BundleInfo::integer(const std::string& key) const {
    auto it = integers_.find(key);
    if (it == integers_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> BundleInfo::string(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

}  // namespace velkora
