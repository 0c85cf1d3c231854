/*
 * Covers the way from a key message to key events: usage numbers from JSON become Linux key codes,
 * modifier names become a set, and KeyboardInput turns both into an ordered run of presses and
 * releases. KeyboardInput remembers which keys and modifiers are held, and much of what it posts
 * depends on that state. Calls whose events don't matter are followed by a take that discards
 * them, so each expectation holds only the step under test.
 */
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <nlohmann/json.hpp>

#include "input/HIDKeyUsage.h"
#include "input/KeyboardInput.h"
#include "support/RecordingEventSink.h"

namespace velkora {
namespace {

using testing::RecordingEventSink;
using Events = std::vector<std::string>;

std::string down(uint32_t code) { return "key " + std::to_string(code) + " down"; }
std::string up(uint32_t code) { return "key " + std::to_string(code) + " up"; }

// A braced list turns into a JSON array here, so mods({"command"}) passes an array while
// mods("command") passes a bare string.
ModifierSet mods(const nlohmann::json& names) { return modifierSetFromNames(names); }

TEST(HIDKeyUsage, ReadsOnlyWholeKnownUsages) {
    struct Row {
        nlohmann::json value;
        std::optional<uint32_t> code;
    };
    // A whole number may be written as a float, so 4.0 reads as 4 but 4.5 is refused. 70000 does
    // not fit the 16 bits of a usage, and strings, booleans and null are not taken for numbers.
    const Row rows[] = {
        {4, KEY_A}, {4.0, KEY_A}, {0x64, KEY_102ND}, {0x2C, KEY_SPACE}, {0x91, KEY_HANJA}, {0x4F, KEY_RIGHT},
        {4.5, std::nullopt}, {-1, std::nullopt}, {70000, std::nullopt}, {3, std::nullopt}, {146, std::nullopt},
        {0x32, std::nullopt}, {"4", std::nullopt}, {true, std::nullopt}, {nullptr, std::nullopt},
    };
    for (const auto& row : rows) {
        auto usage = keyCodeValue(row.value);
        EXPECT_EQ(usage ? linuxKeyCode(*usage) : std::nullopt, row.code) << row.value.dump();
    }
    int known = 0;
    for (int usage = 0; usage <= 65535; ++usage) known += linuxKeyCode(uint16_t(usage)) ? 1 : 0;
    // Sweeping the full 16-bit range pins the size of the table: an entry added or lost by
    // accident changes the count. Update it when keys are added on purpose.
    EXPECT_EQ(known, 106);
}

TEST(ControlModifiers, NamesAddOnlyHeldModifierKeys) {
    ModifierSet expected;
    expected.insert(ControlModifier::command);
    // Unknown names and capsLock are skipped without spoiling the rest.
    EXPECT_EQ(mods({"command", "bogus", "capsLock"}), expected);
    EXPECT_TRUE(mods("command").empty());
    // An element that is not a string voids the whole set, the valid command included.
    EXPECT_TRUE(mods({"command", 3}).empty());
}

struct KeyboardInputTest : ::testing::Test {
    RecordingEventSink sink;
    KeyboardInput keyboard{sink};
};

TEST_F(KeyboardInputTest, ModifiersOfAKeyAreHeldAroundItOnly) {
    keyboard.pressKey(KEY_A, mods({"command", "bogus"}), false);
    // Modifiers go down before the key and up after it, so the key is never seen without them.
    EXPECT_EQ(sink.take(), (Events{down(KEY_LEFTMETA), down(KEY_A), up(KEY_A), up(KEY_LEFTMETA)}));
}

TEST_F(KeyboardInputTest, ExactModifiersLetHeldOnesUpAroundTheKey) {
    keyboard.setModifier(ControlModifier::shift, true);
    sink.take();
    keyboard.pressKey(KEY_A, mods(nlohmann::json::array()), true);
    // Exact with an empty set means no modifiers at all: the held shift is lifted for the key and
    // put back, since the user still holds it.
    EXPECT_EQ(sink.take(), (Events{up(KEY_LEFTSHIFT), down(KEY_A), up(KEY_A), down(KEY_LEFTSHIFT)}));
    keyboard.pressKey(KEY_A, mods(nlohmann::json::array()), false);
    // Without exact, the held shift simply applies and needs no events.
    EXPECT_EQ(sink.take(), (Events{down(KEY_A), up(KEY_A)}));
}

TEST_F(KeyboardInputTest, KeyUpCarriesTheModifiersItWentDownWith) {
    // Exact: the release carries only command although shift is held by then.
    keyboard.keyDown(KEY_A, mods({"command"}), false, true);
    keyboard.setModifier(ControlModifier::shift, true);
    sink.take();
    keyboard.keyUp(KEY_A, mods(nlohmann::json::array()), false);
    // The release passes no modifiers and is not exact, yet the state stored at key-down wins.
    // Shift is lifted and command pressed around the release, then both return to what is really
    // held.
    EXPECT_EQ(sink.take(), (Events{up(KEY_LEFTSHIFT), down(KEY_LEFTMETA), up(KEY_A), down(KEY_LEFTSHIFT), up(KEY_LEFTMETA)}));

    // Not exact: the release carries the message's command and the held shift.
    keyboard.keyDown(KEY_B, mods({"command"}), false, false);
    sink.take();
    keyboard.keyUp(KEY_B, mods({"command"}), false);
    // Shift is still held from the step before, so only command has to be added.
    EXPECT_EQ(sink.take(), (Events{down(KEY_LEFTMETA), up(KEY_B), up(KEY_LEFTMETA)}));
}

TEST_F(KeyboardInputTest, HeldStateDecidesWhatIsPosted) {
    keyboard.keyDown(KEY_A, {}, true, false);  // a repeat of a key not held
    keyboard.keyUp(KEY_A, {}, false);          // a release of a key not held
    keyboard.setModifier(ControlModifier::option, false);
    EXPECT_TRUE(sink.take().empty());

    keyboard.setModifier(ControlModifier::option, true);
    keyboard.setModifier(ControlModifier::option, true);
    EXPECT_EQ(sink.take(), (Events{down(KEY_LEFTALT)}));

    keyboard.keyDown(KEY_A, {}, false, false);
    keyboard.keyDown(KEY_A, {}, false, false);  // already held
    keyboard.keyDown(KEY_A, {}, true, false);   // auto-repeat
    // Three calls, two events: the first press and the repeat. The second plain press is dropped
    // because the key is already down.
    EXPECT_EQ(sink.take(), (Events{down(KEY_A), down(KEY_A)}));
    EXPECT_TRUE(keyboard.isHeld(KEY_A));
    keyboard.forget();
    EXPECT_FALSE(keyboard.isHeld(KEY_A));
}

TEST_F(KeyboardInputTest, TextGoesOutOneCharacterAtATime) {
    keyboard.typeText(u"a\u00e9\U0001F600");
    // The last character is a surrogate pair in UTF-16 but goes out as one code point.
    EXPECT_EQ(sink.take(), (Events{"char U+0061", "char U+00E9", "char U+1F600"}));
    const char16_t lone[] = {0xD83D, u'x', 0};
    keyboard.typeText(lone);
    // A high surrogate with no partner becomes the replacement character, and the x after it is
    // kept rather than swallowed as the missing half.
    EXPECT_EQ(sink.take(), (Events{"char U+FFFD", "char U+0078"}));
}

}  // namespace
}  // namespace velkora
