#pragma once
// Which windows a display capture leaves out because they are the privacy shield's: every window the
// shield's record names (in the shared capture listing's order where it lists them; its override-redirect
// covers it never lists) and, while the shield asks the owner to authenticate, the authentication
// agents' prompts the listing shows. Without shield windows no listing is asked for. Answers run on any
// thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "power/PrivacyShieldCaptureExclusions.h"
#include "foundation/Result.h"
#include "sender/capture/ShareableContent.h"

namespace velkora {

class ShieldCaptureFilter : public std::enable_shared_from_this<ShieldCaptureFilter> {
public:
    static constexpr Duration kStartListingAge = std::chrono::seconds(5);
    static constexpr Duration kStartListingLimit = std::chrono::seconds(45);
    static constexpr Duration kUpdateListingLimit = std::chrono::seconds(30);

    // Held by a shared pointer: a listing in progress keeps it.
    ShieldCaptureFilter(std::shared_ptr<PrivacyShieldCaptureExclusions> exclusions,
                        std::shared_ptr<ShareableContent> content)
        : exclusions_(std::move(exclusions)), content_(std::move(content)) {}

    // The windows a starting capture leaves out: at once and without a listing when the shield has no
    // windows; otherwise from a listing at most 5 s old (a fresh one during an owner check), within 45 s.
    // A listing that does not answer is the start's error. `listed` tells whether a listing answered.
    void forStart(std::function<void(Result<std::vector<uint32_t>>, bool listed)> done);

    // The windows the running capture of `displayID` should leave out now, from a fresh listing within
    // 30 s; nothing when the listing fails or no longer shows the display.
    void forRunning(uint32_t displayID, std::function<void(std::optional<std::vector<uint32_t>>)> done);

private:
    std::vector<uint32_t> excludedFrom(const ShareableContentSnapshot& listing) const;

    std::shared_ptr<PrivacyShieldCaptureExclusions> exclusions_;
    std::shared_ptr<ShareableContent> content_;
};

}  // namespace velkora
