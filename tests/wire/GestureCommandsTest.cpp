/*
 * Checks the keyboard shortcuts that stand for app gestures and the receiverUI message that
 * carries them with other preferences. Shortcuts are shown as text, written to JSON, read back,
 * compared and hashed. A shortcut or command set is read whole or refused whole, while a
 * preference update drops the keys it cannot use and keeps the others. Dumped text is compared as
 * it stands, so key order and omitted keys matter.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <unordered_set>

#include "wire/AppGestureCommands.h"
#include "wire/ReceiverUIPreferences.h"

namespace velkora {
namespace {

using Json = nlohmann::json;

TEST(AppGestureCommands, DisplayTexts) {
    const auto& standard = AppGestureCommands::standard();
    EXPECT_EQ(standard.zoomIn.displayText(), "⌘=");
    EXPECT_EQ(standard.zoomOut.displayText(), "⌘-");
    EXPECT_EQ(standard.rotateLeft.displayText(), "⌘[");
    EXPECT_EQ(standard.rotateRight.displayText(), "⌘]");
    EXPECT_EQ((KeyboardShortcut{46, {}, {}}.displayText()), "=");
    // A usage without a known name shows as "?", with its modifiers still in front.
    EXPECT_EQ((KeyboardShortcut{100, {{ControlModifier::option}}, {}}.displayText()), "⌥?");

    // Usages 3 and 70 lie just outside the named ones, next to "A" at 4 and "F12" at 69, and so
    // test both edges of the table.
    const std::vector<std::pair<int64_t, std::string>> names = {
        {4, "A"}, {29, "Z"}, {30, "1"}, {39, "0"}, {49, "\\"}, {52, "'"}, {44, "Space"},
        {42, "Delete"}, {79, "→"}, {82, "↑"}, {58, "F1"}, {69, "F12"}, {3, "?"}, {70, "?"}};
    for (const auto& [usage, name] : names) EXPECT_EQ(KeyboardShortcut::keyName(usage), name) << usage;

    // Reading drops the second "shift" and puts command first, so the symbols and the id do not
    // depend on the order in the message.
    auto chord = modifierChordFromJSON(Json::parse(R"({"modifiers": ["shift", "command", "shift"]})"));
    ASSERT_TRUE(chord);
    EXPECT_EQ(chord->symbols(), "⌘⇧");
    EXPECT_EQ(chord->id(), "command+shift");
    EXPECT_EQ(ModifierChord{}.id(), "");
    EXPECT_EQ(ModifierChord{}.symbols(), "");
    EXPECT_EQ(title(AppGestureCommandKind::rotateRight), "Rotate Right");
}

TEST(AppGestureCommands, JSONForm) {
    EXPECT_EQ(toJSON(AppGestureCommands::standard().zoomIn).dump(), R"({"usage":46,"modifiers":{"modifiers":["command"]}})");
    // Control is given before command but written after it. The extra usages keep their order, and
    // their key appears only when there are any, as the standard zoomIn above shows.
    KeyboardShortcut extra{4, {{ControlModifier::control, ControlModifier::command}}, {5, 6}};
    EXPECT_EQ(toJSON(extra).dump(), R"({"usage":4,"modifiers":{"modifiers":["command","control"]},"additionalUsages":[5,6]})");

    // Parsing into plain Json sorts the keys, so reading back has to go by key and not by
    // position.
    auto standardText = toJSON(AppGestureCommands::standard()).dump();
    EXPECT_EQ(appGestureCommandsFromJSON(Json::parse(standardText)), AppGestureCommands::standard());

    // A missing, empty or null additionalUsages all mean no extra keys. The three texts give equal
    // shortcuts, which are written back in the shortest form, without the key.
    for (const char* text : {R"({"usage":46,"modifiers":{"modifiers":["command"]}})",
                             R"({"usage":46,"modifiers":{"modifiers":["command"]},"additionalUsages":[]})",
                             R"({"usage":46,"modifiers":{"modifiers":["command"]},"additionalUsages":null})"}) {
        auto shortcut = keyboardShortcutFromJSON(Json::parse(text));
        ASSERT_TRUE(shortcut) << text;
        EXPECT_EQ(*shortcut, AppGestureCommands::standard().zoomIn);
        EXPECT_EQ(toJSON(*shortcut).dump(), R"({"usage":46,"modifiers":{"modifiers":["command"]}})");
    }
    // One fault refuses the whole shortcut: modifiers not wrapped in an object, a missing or
    // textual usage, an unknown modifier, or a fraction among the extra usages.
    for (const char* bad : {R"({"usage":46,"modifiers":["command"]})", R"({"usage":46})",
                            R"({"modifiers":{"modifiers":[]}})", R"({"usage":"46","modifiers":{"modifiers":[]}})",
                            R"({"usage":46,"modifiers":{"modifiers":["fn"]}})",
                            R"({"usage":46,"modifiers":{"modifiers":[]},"additionalUsages":[1.5]})"})
        EXPECT_FALSE(keyboardShortcutFromJSON(Json::parse(bad))) << bad;

    // The set is refused when a single command is missing or unreadable; no standard shortcut is
    // put in its place.
    Json noRotateRight = Json::parse(standardText);
    noRotateRight.erase("rotateRight");
    EXPECT_FALSE(appGestureCommandsFromJSON(noRotateRight));
    Json fnZoom = Json::parse(standardText);
    fnZoom["zoomIn"]["modifiers"]["modifiers"] = {"fn"};
    EXPECT_FALSE(appGestureCommandsFromJSON(fnZoom));
}

TEST(AppGestureCommands, EqualityAndHashIgnoreModifierOrderOnly) {
    // a and b differ only in modifier order, b and c only in the order of the extra usages.
    auto a = keyboardShortcutFromJSON(Json::parse(R"({"usage":4,"modifiers":{"modifiers":["shift","command"]},"additionalUsages":[1,2]})"));
    auto b = keyboardShortcutFromJSON(Json::parse(R"({"usage":4,"modifiers":{"modifiers":["command","shift"]},"additionalUsages":[1,2]})"));
    auto c = keyboardShortcutFromJSON(Json::parse(R"({"usage":4,"modifiers":{"modifiers":["command","shift"]},"additionalUsages":[2,1]})"));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, *b);
    // Equal shortcuts must hash alike, or the unordered_set below could keep both a and b instead
    // of two entries in all.
    EXPECT_EQ(std::hash<KeyboardShortcut>{}(*a), std::hash<KeyboardShortcut>{}(*b));
    EXPECT_NE(*a, *c);
    std::unordered_set<KeyboardShortcut> set{*a, *b, *c};
    EXPECT_EQ(set.size(), 2u);
}

TEST(ReceiverUIPreferenceUpdate, Decode) {
    using Update = ReceiverUIPreferenceUpdate;
    const std::string standard = toJSON(AppGestureCommands::standard()).dump();
    // One command without its usage makes the whole set unusable, which the "bad commands keep the
    // rest" case relies on.
    Json badCommands = Json::parse(standard);
    badCommands["zoomOut"].erase("usage");

    struct Case {
        const char* name;
        Json message;
        // Empty both for a message of another type and for one in which no key could be used, so a
        // caller never gets an update that changes nothing.
        std::optional<Update> expected;
    };
    Update avoidOnly;
    avoidOnly.avoidNotch = true;
    Update pinchOnly;
    pinchOnly.pinchTarget = ReceiverGestureTarget::app;
    Update withCommands;
    withCommands.appGestureCommands = AppGestureCommands::standard();
    withCommands.trackpadSensitivity = 1.5;
    Update keepsOthers;
    keepsOthers.hapticsEnabled = false;
    // Values are given by position, so a field added or moved in the struct shifts what each one
    // sets. The round trip below then shows any of these fields that message() or decode() loses.
    Update everything{true, false, true, PointerInputMode::trackpad, 2.0, true, false,
                      ReceiverGestureTarget::viewport, ReceiverGestureTarget::disabled, true, AppGestureCommands::standard()};

    // In "commands as a string" the number 0 for hapticsEnabled reads as false, so that update
    // equals keepsOthers. An unknown word such as "mouse" and a number where a target name belongs
    // are passed over like absent keys.
    const std::vector<Case> cases = {
        {"type alone", {{"type", "receiverUI"}}, std::nullopt},
        {"only an unusable key", {{"type", "receiverUI"}, {"inputMode", "mouse"}}, std::nullopt},
        {"unusable key beside a usable one", {{"type", "receiverUI"}, {"inputMode", "mouse"}, {"avoidNotch", true}}, avoidOnly},
        {"mistyped rotate target", {{"type", "receiverUI"}, {"pinchTarget", "app"}, {"rotateTarget", 3}}, pinchOnly},
        {"commands as an object", {{"type", "receiverUI"}, {"appGestureCommands", Json::parse(standard)}, {"trackpadSensitivity", 1.5}}, withCommands},
        {"bad commands keep the rest", {{"type", "receiverUI"}, {"appGestureCommands", badCommands}, {"hapticsEnabled", false}}, keepsOthers},
        {"commands as a string", {{"type", "receiverUI"}, {"appGestureCommands", "none"}, {"hapticsEnabled", 0}}, keepsOthers},
        {"another type", {{"type", "receiverUIState"}, {"avoidNotch", true}}, std::nullopt},
        {"round trip", Json::parse(everything.message().dump()), everything},
    };
    for (const auto& c : cases) EXPECT_EQ(Update::decode(c.message), c.expected) << c.name;
}

TEST(ReceiverUIPreferenceUpdate, MessageKeysInOrder) {
    ReceiverUIPreferenceUpdate state;
    state.trayEnabled = true;
    // A false that was set is still written; only unset fields are left out.
    state.keyboardButtonEnabled = false;
    EXPECT_EQ(state.message().dump(), R"({"type":"receiverUI","trayEnabled":true,"keyboardButtonEnabled":false})");
    ReceiverUIPreferenceUpdate preferences;
    preferences.inputMode = PointerInputMode::direct;
    preferences.trackpadSensitivity = 0.75;
    preferences.rotateTarget = ReceiverGestureTarget::app;
    EXPECT_EQ(preferences.message().dump(),
              R"({"type":"receiverUI","inputMode":"direct","trackpadSensitivity":0.75,"rotateTarget":"app"})");
}

}  // namespace
}  // namespace velkora
