/*
 * Checks how a device name becomes text for the screen: sanitizedDisplayName cleans and shortens
 * it, ownerAuthenticationReason puts a name into a question, and trimmedPairingWhitespace removes
 * blanks from the ends alone.
 */
#include <gtest/gtest.h>

#include "pairing/protocol/PairingDisplayName.h"

namespace velkora {
namespace {

TEST(PairingDisplayName, MadeFitForDisplay) {
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character of five scalars
    struct Case {
        std::string name;
        std::string shown;
    };
    // The limit is 40 characters as a reader sees them, not bytes or code points: the family emoji
    // counts as one and leaves room for 39 letters. Its joiners (U+200D) stay, while U+200B is
    // removed.
    const std::vector<Case> cases = {
        {"Anna's iPad", "Anna's iPad"},
        {"\u202E  \u2067 ", "Device"},
        {std::string("\x01\x1F\x7F\xC2\x85", 5) + "\u200B\uFEFF", "Device"},
        {"", "Device"},
        {" \u200EKitchen\u202C Mac\n", "Kitchen Mac"},
        {std::string(60, 'x'), std::string(40, 'x')},
        {family + std::string(45, 'y'), family + std::string(39, 'y')},
        {"e\u0301" + std::string(40, 'z'), "e\u0301" + std::string(39, 'z')},
        {"Tab\tInside", "TabInside"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitizedDisplayName(c.name), c.shown) << c.name;
}

TEST(PairingDisplayName, OwnerAuthenticationReasons) {
    EXPECT_EQ(ownerAuthenticationReason(" Den TV\u202E ", false),
              "Confirm that you want to trust \u201CDen TV\u201D in Velkora.");
    EXPECT_EQ(ownerAuthenticationReason("Den TV", true),
              "Confirm that you want to update the remote address for \u201CDen TV\u201D in Velkora.");
    // A name with nothing visible left gives a sentence about "this device", not empty quotation
    // marks.
    EXPECT_EQ(ownerAuthenticationReason("\u200B", false), "Confirm that you want to trust this device in Velkora.");
    EXPECT_EQ(ownerAuthenticationReason("", true),
              "Confirm that you want to update this device's remote address in Velkora.");
}

TEST(PairingDisplayName, TrimsOnlyWhitespaceAndNewlines) {
    EXPECT_EQ(trimmedPairingWhitespace("\u3000\t a b \u2029\r\n"), "a b");
    // A zero-width space isn't whitespace to this function, so it stays.
    EXPECT_EQ(trimmedPairingWhitespace("\u200B"), "\u200B");
}

}  // namespace
}  // namespace velkora
