#pragma once
// The program's one listing of what can be captured, shared by every session: concurrent callers share a
// listing and its answer, at most two listings run at once, recent answers are served from the cache,
// and a listing of 2 s or more is logged. Every reconfiguration of the monitors invalidates the cache.
// Built once by the program and handed to whoever lists.
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/CoalescingFetch.h"
#include "platform/capture/ShareableContentSource.h"

namespace velkora {

class ShareableContent {
public:
    using Fetch = CoalescingFetch<ShareableContentSnapshot>;
    using LogLine = std::function<void(std::string_view)>;

    ShareableContent(std::shared_ptr<ShareableContentSource> source, Scheduler& scheduler, LogLine log);
    ~ShareableContent();
    ShareableContent(const ShareableContent&) = delete;
    ShareableContent& operator=(const ShareableContent&) = delete;

    Fetch& fetch() { return *fetch_; }
    // A listing that did not answer, as the error a capture start ends with.
    static Error listingError(const CoalescingFetchError& error);
    void invalidate() { fetch_->invalidate(); }
    // The displays a listing at most 2 s old shows (waiting up to 30 s for one); `listed` runs only when
    // the listing answered, on any thread.
    void listDisplayIDs(std::function<void(std::vector<uint32_t>)> listed);

private:
    std::shared_ptr<ShareableContentSource> source_;
    std::shared_ptr<Fetch> fetch_;
};

}  // namespace velkora
