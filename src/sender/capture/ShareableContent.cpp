#include "sender/capture/ShareableContent.h"

#include <chrono>
#include <string>

#include "sender/capture/DisplayListingWait.h"
#include "sender/capture/SenderStartErrors.h"

namespace velkora {

ShareableContent::ShareableContent(std::shared_ptr<ShareableContentSource> source, Scheduler& scheduler, LogLine log)
    : source_(std::move(source)) {
    auto onSlow = [log = std::move(log)](Duration took) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
        log("captureService: shareable content took " + std::to_string(ms) +
            " ms — the display server is answering slowly, usually because another program is sending "
            "it many requests");
    };
    fetch_ = Fetch::create(scheduler, std::chrono::seconds(2), std::move(onSlow),
                           [source = source_](std::function<void(Result<ShareableContentSnapshot>)> done) {
                               source->list(std::move(done));
                           });
    std::weak_ptr<Fetch> weak = fetch_;
    source_->watch([weak] {
        if (auto fetch = weak.lock()) fetch->invalidate();
    });
}

ShareableContent::~ShareableContent() { source_->stop(); }

void ShareableContent::listDisplayIDs(std::function<void(std::vector<uint32_t>)> listed) {
    fetch_->value(Fetch::Freshness::maxAge(std::chrono::seconds(2)), std::chrono::seconds(30),
                  [listed = std::move(listed)](Fetch::Outcome outcome) {
        if (!outcome.ok()) return;
        std::vector<uint32_t> ids;
        for (const auto& display : outcome.value().value.displays) ids.push_back(display.displayID);
        listed(std::move(ids));
    });
}

Error ShareableContent::listingError(const CoalescingFetchError& error) {
    if (const auto* failed = std::get_if<Error>(&error)) return *failed;
    if (std::holds_alternative<CoalescingFetchTimedOut>(error))
        return Error{"The display listing didn't answer in time. Try again in a moment.", DisplayListingWait::kTimedOut};
    return startCancelled("the display listing was cancelled");
}

}  // namespace velkora
