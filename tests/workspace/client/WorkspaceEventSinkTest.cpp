// Events posted from the receiver session's queue reach the model's handler on the main queue, in the
// order they were posted; those posted before a handler was installed are lost.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "foundation/Executor.h"
#include "workspace/client/events/WorkspaceEventSink.h"

namespace velkora {
namespace {

TEST(WorkspaceEventSink, EventsFromAnotherThreadArriveOnTheMainQueueInOrder) {
    SerialQueue main("test.main");
    WorkspaceEventSink sink(&main);
    std::vector<WorkspaceEvent> handled;  // on `main`
    std::vector<bool> onMain;             // on `main`
    std::thread([&] { sink.post({WorkspaceEvent::Connected{"before"}}); }).join();
    sink.setHandler([&](const WorkspaceEvent& event) {
        handled.push_back(event);
        onMain.push_back(main.isCurrent());
    });
    std::thread session([&] {
        for (uint32_t i = 0; i < 200; ++i)
            sink.post({i % 2 ? WorkspaceEvent{WorkspaceEvent::Thumbnail{i, i, std::nullopt, false}}
                             : WorkspaceEvent{WorkspaceEvent::LaunchResult{std::to_string(i), true, std::nullopt}}});
    });
    session.join();
    main.sync([] {});
    ASSERT_EQ(handled.size(), 200u) << "the event posted before the handler never arrives";
    for (uint32_t i = 0; i < 200; ++i) {
        const WorkspaceEvent expected = i % 2 ? WorkspaceEvent{WorkspaceEvent::Thumbnail{i, i, std::nullopt, false}}
                                              : WorkspaceEvent{WorkspaceEvent::LaunchResult{std::to_string(i), true, std::nullopt}};
        EXPECT_EQ(handled[i], expected) << i;
    }
    EXPECT_EQ(std::count(onMain.begin(), onMain.end(), true), 200);
}

}  // namespace
}  // namespace velkora
