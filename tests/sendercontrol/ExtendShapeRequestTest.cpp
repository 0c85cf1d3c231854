// The device's "extendShapeRequest": from protocol 14 on, a request naming a shape is stored, kept for
// the device under "extendShape.<id>" and answered with the shape in force; outside Extend no rebuild
// runs. A desktop size the request leaves out keeps the one in force.
#include <gtest/gtest.h>

#include "sendercontrol/DeviceSessionHarness.h"

namespace velkora::testing {
namespace {

TEST_F(HelloAdmission, AnExtendShapeRequestIsKeptForTheDeviceAndAnswered) {
    struct Case {
        const char* name;
        int pv;
        std::string request;
        std::optional<std::string> stored;  // the shape kept for the device; none: the request was dropped
        std::string desktopSize;
    };
    const Case cases[] = {
        {"shape and size", 23, R"("shape":"16:9","desktopSize":"larger")", "16:9", "larger"},
        {"size left out keeps the one in force", 23, R"("shape":"4:3")", "4:3", "largest"},
        {"no shape", 23, R"("desktopSize":"larger")", std::nullopt, ""},
        {"an unknown shape", 23, R"("shape":"7:5")", std::nullopt, ""},
        {"a device below protocol 14", 13, R"("shape":"16:9")", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.remove("extendShape.device-1");
        SenderSettings settings;
        settings.extendShapePreference.desktopSize = ExtendDesktopSize::largest;
        auto sender = makeDeviceSession(settings);
        hello(*sender, R"(,"id":"device-1","pv":)" + std::to_string(c.pv));
        const std::string id = sender->admission().invitation().id;
        onQueue(*sender, [&](SenderSession& s) {  // the device accepts the session
            s.handleControlMessage(R"({"type":"sessionInviteResponse","id":")" + id + R"(","result":"accepted"})");
        });
        const size_t before = sentPayloads().size();
        onQueue(*sender, [&](SenderSession& s) {
            s.handleControlMessage(R"({"type":"extendShapeRequest",)" + c.request + "}");
        });
        mainActor.drain();
        auto kept = ExtendDisplayShapePreference::load(defaults, "device-1");
        auto types = sentTypes();
        const bool answered = std::find(types.begin() + before, types.end(), "extendShapeState") != types.end();
        if (!c.stored) {
            EXPECT_FALSE(kept);
            EXPECT_FALSE(answered);
        } else {
            ASSERT_TRUE(kept);
            EXPECT_EQ(std::string(rawValue(kept->shape)), *c.stored);
            EXPECT_EQ(std::string(rawValue(kept->desktopSize)), c.desktopSize);
            EXPECT_EQ(sender->extendShapePreference(), *kept);
            EXPECT_TRUE(answered) << "the device hears the shape in force";
        }
        onQueue(*sender, [](SenderSession& s) { s.stop(); });
    }
}

}  // namespace
}  // namespace velkora::testing
