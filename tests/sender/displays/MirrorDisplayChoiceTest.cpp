// The display a Mirror session copies, from the listed displays, the stored choice and our own displays.
#include <gtest/gtest.h>

#include "sender/mirror/MirrorDisplayChoice.h"

namespace velkora {
namespace {

// Runs chooseMirrorDisplay over a table of listed displays and stored choices, checking the chosen
// id, the error and the logged line together. A stored id wins if it is listed; otherwise the
// first display that is not ours is taken, and with none left the call fails.
TEST(MirrorDisplayChoiceTest, StoredChoiceElseFirstPhysicalDisplay) {
    // Our own display 900 comes first on purpose: taking the first entry without filtering would
    // return 900 instead of 1.
    const std::vector<MirrorSourceCandidate> listed = {{900, "virtual-uuid"}, {1, "uuid-1"}, {2, "uuid-2"}};
    const std::set<DisplayID> ours = {900};
    struct Case {
        const char* name;
        std::vector<MirrorSourceCandidate> listed;
        std::optional<std::string> stored;
        std::optional<DisplayID> chosen;
        bool logsFallback;
    };
    const Case cases[] = {
        {"no stored choice", listed, std::nullopt, 1, false},
        {"stored choice listed", listed, "uuid-2", 2, false},
        {"stored choice unplugged", listed, "uuid-gone", 1, true},
        {"only our own displays", {{900, "virtual-uuid"}}, std::nullopt, std::nullopt, false},
        {"only our own displays, stale choice", {{900, "virtual-uuid"}}, "uuid-gone", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines;
        auto chosen = chooseMirrorDisplay(c.stored, c.listed, ours, [&](std::string_view l) { lines.emplace_back(l); });
        if (c.chosen) {
            ASSERT_TRUE(chosen.ok());
            EXPECT_EQ(*chosen, *c.chosen);
        } else {
            ASSERT_FALSE(chosen.ok());
            EXPECT_EQ(chosen.error(),
                      (Error{"No display available to mirror — connect a display, or use Extend instead.", 1}));
        }
        // The fallback line depends only on the stored choice being missing from the list, so it
        // is logged even when nothing can be chosen and the call fails.
        if (c.logsFallback)
            EXPECT_EQ(lines, std::vector<std::string>{"displayDebug: mirrorSelection unavailable persistentID=uuid-gone — "
                                                      "falling back to Automatic"});
        else
            EXPECT_TRUE(lines.empty());
    }
}

}  // namespace
}  // namespace velkora
