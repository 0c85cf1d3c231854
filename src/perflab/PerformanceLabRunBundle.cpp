/*
 * Stores one finished or cancelled run as a folder of JSON documents. A caller first claims a
 * folder with makeRunFolder and then hands it to write, which passes one document at a time to
 * writeDocument. Failures come back as values with a message naming the file or folder, so the
 * caller decides what a failed run looks like.
 */
#include "perflab/PerformanceLabRunBundle.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "diagnostics/DiagnosticsReportJSON.h"
#include "foundation/Paths.h"

namespace velkora::PerformanceLabRunBundle {

namespace {
constexpr int kMaximumSuffix = 10000;

Status writeDocument(const fs::path& path, const nlohmann::ordered_json& document) {
    const auto text = encodeReportDocument(document);
    if (!text) return failure("could not encode " + path.filename().string());
    return paths::writeFileAtomically(path, *text);
}
}  // namespace

fs::path defaultOutputParent() { return paths::appDataDir() / "PerformanceLab"; }

std::string trialFileName(int64_t trialIndex) {
    // The width of two is a minimum: 7 gives "trial-07.json" and 123 gives "trial-123.json". Even
    // a 20-character int64_t makes 31 characters and the terminator, which fits.
    char name[40];
    std::snprintf(name, sizeof name, "trial-%02lld.json", static_cast<long long>(trialIndex));
    return name;
}

Result<fs::path> makeRunFolder(const fs::path& parent, const std::string& baseName) {
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) return failure("could not create " + parent.string() + ": " + error.message(), error.value());
    for (int suffix = 1; suffix <= kMaximumSuffix; ++suffix) {
        const fs::path folder = parent / (suffix == 1 ? baseName : baseName + "-" + std::to_string(suffix));
        if (::mkdir(folder.c_str(), 0755) == 0) return folder;
        // Only a taken name moves on to the next suffix; other errors, such as a missing
        // permission, end the search at once.
        if (errno != EEXIST) return failure("could not create " + folder.string() + ": " + paths::errnoText(errno), errno);
    }
    return failure("no free run folder name for " + baseName + " in " + parent.string());
}

Status write(const PerformanceLabRunManifest& manifest, const std::vector<PerformanceLabTrialRecord>& trials,
             const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return failure("could not create " + folder.string() + ": " + error.message(), error.value());
    if (auto written = writeDocument(folder / "manifest.json", manifest.toJSON()); !written) return written;
    for (const auto& trial : trials)
        if (auto written = writeDocument(folder / trialFileName(trial.trialIndex), trial.toJSON()); !written) return written;
    return {};
}

}  // namespace velkora::PerformanceLabRunBundle
