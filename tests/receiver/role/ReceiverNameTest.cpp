// The name the receiver announces: the user's text trimmed, and cut to what an announcement can carry
// without splitting a character.
#include <gtest/gtest.h>

#include "receiver/hello/ReceiverIdentity.h"

namespace velkora {
namespace {

TEST(ReceiverAnnouncedName, IsTrimmedAndCutAtACharacterBoundary) {
    // With 62 bytes before it, this character fills bytes 63 and 64. A plain cut at 63 would keep
    // half of it, so the whole character goes and 62 bytes remain.
    const std::string e = "\u00E9";  // two bytes
    // Sixty letters and two spaces make 62 bytes, so the three-byte character after them would end
    // at byte 65 and is dropped. That leaves the spaces at the end, and a second trim after the
    // cut brings the name back to 60 bytes.
    const std::string sixty(60, 'a');
    const struct {
        const char* name;
        std::string given;
        std::string announced;
    } cases[] = {
        {"spaces around", "  Den  ", "Den"},
        {"only white space", " \t\n", "fallback"},
        {"63 bytes stay whole", std::string(63, 'x'), std::string(63, 'x')},
        {"70 bytes are cut to 63", std::string(70, 'x'), std::string(63, 'x')},
        {"a two-byte character across the limit goes whole", std::string(62, 'x') + e + "yz", std::string(62, 'x')},
        {"a three-byte character across the limit goes whole", std::string(61, 'x') + "\u20AC" + "z", std::string(61, 'x')},
        {"a space left at the cut is trimmed", sixty + "  " + "\u20AC\u20AC", sixty},
        {"the cut counts from the trimmed text", "   " + std::string(63, 'x'), std::string(63, 'x')},
    };
    for (const auto& c : cases) {
        // The second argument comes back when trimming leaves nothing, as in the white space case.
        const std::string announced = trimmedReceiverName(c.given, "fallback");
        EXPECT_EQ(announced, c.announced) << c.name;
        EXPECT_LE(announced.size(), kMaxAnnouncedNameBytes) << c.name;
    }
}

}  // namespace
}  // namespace velkora
