// The Clipboard page over a real clipboard hub: which sections show, what its controls change in the hub,
// and the status a device's copies leave.
#include <gtest/gtest.h>

#include <regex>

#include "PageReading.h"
#include "clipboard/hub/HubRig.h"
#include "settings/sender/ClipboardSettingsPage.h"

namespace velkora {
namespace {

using testing::choiceTitles;
using testing::Json;
using testing::pageRow;
using testing::pageSection;

// Builds the page from the rig's hub, works its controls through the rows' callbacks, and reads
// the result from the hub or from another page. A page is a snapshot, so the tests call page()
// again after a change instead of looking at the old rows. Devices enter through join() and their
// copies through send(), which is how the status rows get their content. Row pointers point into
// the page they came from, so that page is kept in a local variable whenever a pointer is used in
// a later statement.
class ClipboardPageTest : public testing::ClipHubRig {
protected:
    SettingsPage page() { return clipboardSettingsPage(*hub_); }
    // A device's copy of files only, `sizes` bytes each.
    void copyFiles(const std::string& session, uint64_t seq, std::vector<int64_t> sizes) {
        ClipEvent event;
        // The origin is fixed to tablet-1 whatever `session` is, and `seq` fills the remaining
        // counters, so two copies in one test need different numbers.
        event.header = {{"tablet-1", seq}, seq, {{"tablet-1", seq}}, "files" + std::to_string(seq)};
        for (size_t i = 0; i < sizes.size(); ++i) event.files.push_back({{"f" + std::to_string(i) + ".bin"}, sizes[i], false, int64_t(i)});
        // Written to text and parsed again, so the hub gets plain JSON as it would from a device
        // and not the event object.
        send(session, Json::parse(event.message().dump()));
    }
    std::vector<std::string> statusTitles() {
        std::vector<std::string> titles;
        SettingsPage shown = page();
        // A missing Status section and one without rows both give an empty list.
        if (const SettingsSection* status = pageSection(shown, "Status"))
            for (const auto& row : status->rows) titles.push_back(row.title);
        return titles;
    }
};

TEST_F(ClipboardPageTest, OffIsOneSwitchAndOnShowsEverySection) {
    hub_->setEnabled(false);
    SettingsPage off = page();
    EXPECT_EQ(off.title, "Clipboard");
    ASSERT_EQ(off.sections.size(), 1u);
    ASSERT_EQ(off.sections[0].rows.size(), 1u);
    EXPECT_EQ(off.sections[0].rows[0].title, "Unified Clipboard");
    EXPECT_FALSE(off.sections[0].rows[0].on);
    EXPECT_FALSE(off.sections[0].footer.empty());

    // This changes the hub, while `off` keeps describing the page as it was; the new sections
    // appear in the next page().
    off.sections[0].rows[0].toggled(true);
    EXPECT_TRUE(hub_->enabled());
    EXPECT_EQ(defaults_.value("clipboard.enabled"), Json(true));
    SettingsPage on = page();
    ASSERT_EQ(on.sections.size(), 4u);
    ASSERT_TRUE(pageRow(on, "Pause"));
    ASSERT_TRUE(pageSection(on, "What Syncs"));
    const SettingsRow* access = pageRow(on, "Reading This Computer's Clipboard");
    ASSERT_TRUE(access);
    EXPECT_EQ(access->value, "Allowed");
    EXPECT_TRUE(on.sections[2].footer.empty()) << "X has no permission to explain";
    EXPECT_EQ(statusTitles(), std::vector<std::string>{"No device connected"});

    pageRow(on, "Pause")->toggled(true);
    EXPECT_TRUE(hub_->paused());
    EXPECT_TRUE(pageRow(page(), "Pause")->on);
}

// The Status section names each device with a session, whether or not it shares the clipboard; only
// without one does it say that none is connected.
TEST_F(ClipboardPageTest, TheStatusNamesTheConnectedDevicesWhetherOrNotTheyShare) {
    hub_->setEnabled(true);
    // Joins s2 alone. In the cases below s1 is therefore a session that the hub does not know,
    // which reads as the clipboard being off on that device.
    join("s2");
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> sessions;
        std::vector<std::pair<std::string, std::string>> rows;  // title, value
    };
    const std::vector<Case> cases{
        // The hub's joined device alone, with no session to name, still counts as connected.
        {"no session", {}, {}},
        {"one mirroring without the clipboard", {{"s1", "Tablet s1"}}, {{"Tablet s1", "Connected, clipboard off on the device"}}},
        {"one sharing, one not",
         {{"s1", "Tablet s1"}, {"s2", "Tablet s2"}},
         {{"Tablet s1", "Connected, clipboard off on the device"}, {"Tablet s2", "Sharing the clipboard"}}},
    };
    for (const Case& c : cases) {
        SettingsPage shown = clipboardSettingsPage(*hub_, c.sessions);
        const SettingsSection* status = pageSection(shown, "Status");
        ASSERT_TRUE(status) << c.name;
        std::vector<std::pair<std::string, std::string>> rows;
        for (const auto& row : status->rows) rows.emplace_back(row.title, row.value);
        EXPECT_EQ(rows, c.rows) << c.name;
    }
    // With the last peer gone and no sessions passed, the page falls back to its "none connected"
    // row.
    hub_->removePeer("s2");
    EXPECT_EQ(statusTitles(), std::vector<std::string>{"No device connected"});
}

TEST_F(ClipboardPageTest, TextOnlyGreysOutCopiedFilesAndTheSizeChoicesAreDecimal) {
    SettingsPage shown = page();
    const SettingsRow* types = pageRow(shown, "Types");
    ASSERT_TRUE(types);
    EXPECT_EQ(choiceTitles(*types), (std::vector<std::string>{"Text and Links Only", "All Supported Types"}));
    // Choices are addressed by position in the titles above, so 1 is "All Supported Types" and the
    // chose(0) that follows picks text only.
    EXPECT_EQ(types->chosen, 1u);
    types->chose(0);
    EXPECT_EQ(hub_->types(), ClipTypes::text);
    SettingsPage textOnly = page();
    EXPECT_FALSE(pageRow(textOnly, "Copied Files")->enabled);
    EXPECT_TRUE(pageRow(textOnly, "Copied Files")->on) << "it keeps its value";
    pageRow(textOnly, "Types")->chose(1);
    EXPECT_TRUE(pageRow(page(), "Copied Files")->enabled);

    SettingsPage sized = page();
    const SettingsRow* size = pageRow(sized, "Transfer Automatically Up To");
    ASSERT_TRUE(size);
    EXPECT_EQ(choiceTitles(*size), (std::vector<std::string>{"1 MB", "10 MB", "50 MB", "200 MB"}));
    EXPECT_EQ(size->chosen, 1u);
    size->chose(2);
    // Decimal megabytes: position 2 is "50 MB", stored as 50,000,000 bytes and not as 50 times
    // 1,048,576.
    EXPECT_EQ(hub_->maxBytes(), 50'000'000);
    EXPECT_EQ(pageRow(page(), "Transfer Automatically Up To")->chosen, 2u);
}

TEST_F(ClipboardPageTest, StatusFollowsTheDevicesCopiesAndClearingRemovesWhatWaits) {
    join("s1");
    // With a limit of 1,000,000 bytes, the first copy below has to wait and the second, of one
    // byte, is fetched without asking.
    hub_->setMaxBytes(1'000'000);
    EXPECT_TRUE(statusTitles().empty()) << "a device is connected and nothing happened yet";

    // Files over the limit wait; files under it are fetched, one of a single byte.
    copyFiles("s1", 1, {2'000'000, 1'500'000});
    copyFiles("s1", 2, {1});
    ASSERT_TRUE(hub_->waitingFiles());
    ASSERT_EQ(hub_->transfers().size(), 1u);
    // The two waiting files add up to 2,000,000 + 1,500,000 = 3,500,000 bytes, shown as 3.5 MB.
    const std::string waitingLine = "Tablet s1 copied " + hub_->waitingFiles()->summary + " (3.5 MB)";
    const std::string transferLine = hub_->transfers()[0].summary + " from Tablet s1";
    // Held-back files count as the last copy from the device.
    EXPECT_EQ(statusTitles(),
              (std::vector<std::string>{"Last from Tablet s1", transferLine, waitingLine, "Get Files", "Clear Pending Transfers"}));
    SettingsPage shown = page();
    const SettingsRow* progress = pageRow(shown, transferLine);
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->kind, SettingsRow::Kind::progress);
    EXPECT_EQ(progress->range.maximum, 1) << "a total under 2 reads as 1";
    EXPECT_EQ(progress->number, 0);
    EXPECT_TRUE(pageRow(shown, "Clear Pending Transfers")->destructive);

    // One press drops both the files that wait and the transfer that runs. The row for the last
    // copy is a record of the past and stays.
    pageRow(shown, "Clear Pending Transfers")->press();
    EXPECT_FALSE(hub_->waitingFiles());
    EXPECT_TRUE(hub_->transfers().empty());
    EXPECT_EQ(statusTitles(), std::vector<std::string>{"Last from Tablet s1"}) << "nothing pending, no button";
}

TEST_F(ClipboardPageTest, TheLastTransferReadsItsFailureInsteadOfItsTime) {
    join("s1");
    // With text only, a copy made of files ends as a failed transfer, which is the record this
    // test needs.
    hub_->setTypes(ClipTypes::text);
    copyFiles("s1", 1, {10});
    ASSERT_TRUE(hub_->lastTransfer());
    ASSERT_TRUE(hub_->lastTransfer()->failure);
    SettingsPage shown = page();
    const SettingsRow* last = pageRow(shown, "Last from Tablet s1");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->value, hub_->lastTransfer()->summary + ": " + *hub_->lastTransfer()->failure);

    // A success reads the time of day it ended.
    join("s2");
    hub_->setTypes(ClipTypes::all);
    ClipEvent event;
    // Names tablet-1's earlier copy beside tablet-2's own, and its counter is 2 where the first
    // copy had 1.
    event.header = {{"tablet-2", 1}, 2, {{"tablet-2", 1}, {"tablet-1", 1}}, "text"};
    const std::vector<uint8_t> bytes{'h', 'i'};
    // The length 2 and the digest describe the same two bytes that travel inside the item.
    event.items.push_back({{{ClipKind::text, 2, clipDigestText(bytes), bytes, std::nullopt}}});
    send("s2", Json::parse(event.message().dump()));
    ASSERT_TRUE(hub_->lastTransfer());
    ASSERT_FALSE(hub_->lastTransfer()->failure) << log_.back();
    SettingsPage after = page();
    const SettingsRow* fromTwo = pageRow(after, "Last from Tablet s2");
    ASSERT_TRUE(fromTwo);
    const std::string prefix = hub_->lastTransfer()->summary + ", ";
    ASSERT_TRUE(fromTwo->value.starts_with(prefix)) << fromTwo->value;
    // Only the form HH:MM is checked, since the time itself depends on the clock. regex_match has
    // to cover the whole remainder, so nothing may follow the minutes.
    EXPECT_TRUE(std::regex_match(fromTwo->value.substr(prefix.size()), std::regex("\\d\\d:\\d\\d"))) << fromTwo->value;
}

TEST(ClipboardFileSizeText, DecimalUnitsAsAFileManagerShowsThem) {
    // Kilobytes round to whole numbers: 1,499 gives 1 KB and 1,500 gives 2 KB. A value that would
    // round up to 1000 KB moves to the next unit, so 999,999 reads 1 MB while 999,499 stays 999
    // KB. Larger units keep decimals where they matter, as in 1.5 MB and 2.25 GB, and drop them
    // otherwise.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0 bytes"},         {1, "1 byte"},          {999, "999 bytes"},       {1000, "1 KB"},
        {1499, "1 KB"},         {1500, "2 KB"},         {999'499, "999 KB"},      {999'999, "1 MB"},
        {1'000'000, "1 MB"},    {1'500'000, "1.5 MB"},  {10'000'000, "10 MB"},    {200'000'000, "200 MB"},
        {2'250'000'000, "2.25 GB"}, {3'000'000'000'000, "3 TB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(fileSizeText(bytes), text) << bytes;
}

}  // namespace
}  // namespace velkora
