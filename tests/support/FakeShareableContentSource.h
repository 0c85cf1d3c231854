#pragma once
// A shareable-content source the test answers by hand: listings wait in `pending` until the test answers
// them, and `reconfigure` plays a monitor change to the watcher.
#include <functional>
#include <vector>

#include "platform/capture/ShareableContentSource.h"

namespace velkora::testing {

class FakeShareableContentSource final : public ShareableContentSource {
public:
    void list(std::function<void(Result<ShareableContentSnapshot>)> done) override { pending.push_back(std::move(done)); }
    void watch(std::function<void()> onReconfigured) override { watcher = std::move(onReconfigured); }
    void stop() override { ++stops; }

    // Answers the oldest listing still waiting.
    void answer(Result<ShareableContentSnapshot> result) {
        auto done = std::move(pending.front());
        pending.erase(pending.begin());
        done(std::move(result));
    }
    void reconfigure() {
        if (watcher) watcher();
    }

    std::vector<std::function<void(Result<ShareableContentSnapshot>)>> pending;
    std::function<void()> watcher;
    int stops = 0;
};

}  // namespace velkora::testing
