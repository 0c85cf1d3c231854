#pragma once
// A run's bundle on disk: one new folder under the folder the operator chose, holding "manifest.json" and
// one "trial-NN.json" per finished trial, each file pretty-printed with sorted keys and written to a
// temporary name and renamed into place.
#include <filesystem>
#include <vector>

#include "foundation/Result.h"
#include "perflab/PerformanceLabTrialRecord.h"

namespace velkora {

namespace PerformanceLabRunBundle {

namespace fs = std::filesystem;

// $XDG_DATA_HOME/Velkora/PerformanceLab.
fs::path defaultOutputParent();
// Makes `parent` (with its missing parents), then a folder of its own in it: `baseName`, or the first of
// "baseName-2", "baseName-3" ... that nobody made, taken by an exclusive mkdir so that a folder made by
// another run meanwhile is never shared.
Result<fs::path> makeRunFolder(const fs::path& parent, const std::string& baseName);
// The manifest, then each trial in order; stops at the first failure, keeping the files written before.
Status write(const PerformanceLabRunManifest& manifest, const std::vector<PerformanceLabTrialRecord>& trials,
             const fs::path& folder);
// "trial-01.json"; an index of three digits keeps them all.
std::string trialFileName(int64_t trialIndex);

}  // namespace PerformanceLabRunBundle

}  // namespace velkora
