#pragma once
// Facts about a separate receiver application: whether this build is one (bundle information
// "VelkoraReceiverRoleTrust" = "separate") and whether one is among the running applications.
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velkora {

class BundleInfo;

struct RolePreferences {
    bool isSeparateReceiverRole = false;

    static RolePreferences fromBundle(const BundleInfo& bundle);
    // Read from the program's bundle information once, on first use, and then kept.
    static const RolePreferences& current();
};

// The separate receiver application's identifiers (release and debug builds).
const std::set<std::string>& standaloneReceiverBundleIDs();

// True as soon as one present identifier is a separate receiver application's.
bool containsStandaloneReceiverApp(const std::vector<std::optional<std::string>>& identifiers);

// A discovery result's TXT record, or none when the result carries no such metadata.
using TxtRecord = std::map<std::string, std::string>;

// The results without those whose TXT record carries an "id" in `ids`; results without a TXT record or
// without an "id" stay, and the order is kept. `txtOf(result)` gives a pointer to the TXT record or null.
template <class Result, class TxtOf>
std::vector<Result> filterBrowseResults(std::vector<Result> results, const std::set<std::string>& ids, TxtOf txtOf) {
    if (ids.empty()) return results;
    std::erase_if(results, [&](const Result& result) {
        const TxtRecord* txt = txtOf(result);
        if (!txt) return false;
        auto id = txt->find("id");
        return id != txt->end() && ids.count(id->second) > 0;
    });
    return results;
}

}  // namespace velkora
