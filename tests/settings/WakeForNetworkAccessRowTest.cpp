// The System page's Wake for Network Access row over a scripted card: read once when first shown, again
// on Recheck, with its note only while wake is not on.
#include <gtest/gtest.h>

#include "settings/sender/WakeForNetworkAccessRow.h"

namespace velkora {
namespace {

// Flattens rows into strings for one comparison: a value row becomes "title: value", while notes
// and buttons give their title alone.
std::vector<std::string> titles(const std::vector<SettingsRow>& rows) {
    std::vector<std::string> all;
    for (const auto& row : rows) all.push_back(row.kind == SettingsRow::Kind::value ? row.title + ": " + row.value : row.title);
    return all;
}

TEST(WakeForNetworkAccessRow, ShowsTheCardsSettingAndReadsItAgainOnRecheck) {
    WakeForNetworkAccessStatus card = WakeForNetworkAccessStatus::unknown;
    int reads = 0, changes = 0;
    // The comma expression counts the read and then yields card as it stands at that moment, so a
    // test changes the scripted setting by assigning to card.
    WakeForNetworkAccessRow row([&] { return ++reads, card; }, [&] { ++changes; });
    const std::string note = "Only required for Wake \u2014 turning this on lets a sleeping computer respond to a Wake-on-LAN packet.";

    std::vector<SettingsRow> rows;
    row.addRows(rows);
    EXPECT_EQ(titles(rows), (std::vector<std::string>{"Wake for Network Access: Unsupported / Unknown", note, "Recheck"}));
    EXPECT_EQ(rows[0].dot, SettingsRow::Dot::orange);
    // The card changes here without a recheck, so the second drawing must still show the first
    // answer, with reads staying at 1.
    card = WakeForNetworkAccessStatus::enabled;
    rows.clear();
    row.addRows(rows);
    EXPECT_EQ(reads, 1) << "read when first shown, not at every drawing";
    EXPECT_EQ(rows[0].value, "Unsupported / Unknown");

    // Recheck is the last row with or without the note, so back() finds it in both the three-row
    // and the two-row layout. The press reads the card again and reports one change.
    rows.back().press();
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(changes, 1);
    // addRows appends to the list it is given, so the old rows are cleared before every new
    // drawing.
    rows.clear();
    row.addRows(rows);
    EXPECT_EQ(titles(rows), (std::vector<std::string>{"Wake for Network Access: Enabled", "Recheck"}));
    EXPECT_EQ(rows[0].dot, SettingsRow::Dot::green);

    card = WakeForNetworkAccessStatus::disabled;
    // Calling recheck directly has the same effect on the rows as pressing the button.
    row.recheck();
    rows.clear();
    row.addRows(rows);
    EXPECT_EQ(titles(rows), (std::vector<std::string>{"Wake for Network Access: Disabled", note, "Recheck"}));
    EXPECT_EQ(rows[0].dot, SettingsRow::Dot::red);
}

}  // namespace
}  // namespace velkora
