#pragma once
// The installed applications as a window browser reaches them: their index, and starting one of them.
// Safe from any thread.
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/Result.h"
#include "workspace/apps/AppCatalog.h"

namespace velkora {

class InstalledApps {
public:
    virtual ~InstalledApps() = default;
    // As `AppCatalog::fetchEntries`.
    virtual void fetchEntries(AppCatalog::Fetched done) = 0;
    // The listed entry `id`, when the index is ready and lists it.
    virtual std::optional<AppCatalogEntry> lookup(const std::string& id) const = 0;
    struct Located {
        std::optional<AppCatalogEntry> entry;  // listed, its desktop file still there
        bool removed = false;                  // listed, its file gone: this call took it off the index
    };
    // The listed entry `id` while its desktop file is still where it was listed. One whose file went is
    // removed from the index at once (its revision moves), ahead of any rescan.
    virtual Located locate(const std::string& id) = 0;
    // Starts the listed application `id` as its entry says (no shell reads its command): the process it
    // started; an error when it is not listed or does not start.
    virtual Result<int32_t> launch(const std::string& id) = 0;
};

}  // namespace velkora
