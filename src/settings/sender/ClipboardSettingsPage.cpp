/*
 * Turns a snapshot of the clipboard hub into settings rows and hands what the user picks back to
 * it. The overload taking a ClipboardHub gathers the facts, wraps the hub's calls in closures and
 * passes both to the overload that builds the page, which needs no hub itself. The rows keep
 * copies of those closures, and the closures hold the hub by reference, so the hub must outlive a
 * page built from it. Nothing here refreshes a page: after a change it has to be built again from
 * new facts.
 */
#include "settings/sender/ClipboardSettingsPage.h"

#include <time.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdio>

#include "clipboard/ClipboardHub.h"

namespace velkora {

namespace {

// The sizes a copy may travel up to without asking, in the order offered.
constexpr std::array<int64_t, 4> kClipboardSizeChoices{1'000'000, 10'000'000, 50'000'000, 200'000'000};

SettingsRow clipToggle(const std::string& title, bool on, std::function<void(bool)> toggled) {
    SettingsRow row{.kind = SettingsRow::Kind::toggle, .title = title, .on = on};
    row.toggled = std::move(toggled);
    return row;
}

SettingsRow clipCaption(const std::string& text) { return SettingsRow{.kind = SettingsRow::Kind::caption, .title = text}; }

SettingsRow clipButton(const std::string& title, std::function<void()> press, bool destructive = false) {
    SettingsRow row{.kind = SettingsRow::Kind::button, .title = title, .destructive = destructive};
    row.press = std::move(press);
    return row;
}

// What the page says of whether this computer's clipboard may be read by the program.
std::string readAccessText(const std::string& access) {
    // An unknown or empty answer falls through to the last text, so the row is never blank.
    if (access == "allowed") return "Allowed";
    if (access == "denied") return "Denied in your system's settings";
    if (access == "ask") return "Your system asks each time";
    return "Your system asks the first time";
}

// A progress bar's filling as whole numbers: a total under 2 reads as 1, and sizes past what a bar holds
// are scaled down together.
SettingsRow transferRow(const ClipTransferProgress& transfer) {
    // A size below 2 becomes 1 so that the bar's range, 0 to total, is never empty. This comes
    // before the clamp, which needs an upper bound that is not below 0; `done` is then held inside
    // the range whether it arrives negative or past the total.
    int64_t total = transfer.bytes < 2 ? 1 : transfer.bytes;
    int64_t done = std::clamp<int64_t>(transfer.done, 0, total);
    if (total > INT_MAX) {
        // The added 1 makes the result fit an int even when the division leaves a remainder:
        // 5,000,000,000 / 2,147,483,647 is 2, so the scale is 3 and the total becomes
        // 1,666,666,666. Dividing `done` by the same scale keeps the filled share.
        const int64_t scale = total / INT_MAX + 1;
        total /= scale;
        done /= scale;
    }
    SettingsRow row{.kind = SettingsRow::Kind::progress, .title = transfer.summary + " from " + transfer.device};
    row.range = {0, int(total), 1};
    row.number = int(done);
    return row;
}

SettingsSection clipboardStatusSection(const ClipboardPageFacts& facts, const ClipboardPageActions& actions) {
    SettingsSection status{"Status", {}, ""};
    // Both sources must be empty before this shows: with a hub behind the page, the flag comes
    // from the hub's connected names and the list from the caller's sessions, and a caller may
    // pass no sessions while the hub still has a device.
    if (!facts.anyDeviceConnected && facts.connectedDevices.empty()) status.rows.push_back(clipCaption("No device connected"));
    // A device that streams without sharing the clipboard is connected all the same: the page says which.
    for (const auto& device : facts.connectedDevices)
        status.rows.push_back(SettingsRow{.kind = SettingsRow::Kind::value, .title = device.name,
                                          .value = device.joined ? "Sharing the clipboard" : "Connected, clipboard off on the device"});
    if (const auto& last = facts.lastTransfer) {
        SettingsRow row{.kind = SettingsRow::Kind::value,
                        .title = last->toHost ? "Last from " + last->device : "Last sent to " + last->device};
        // A failure gives its reason where a success gives its time: the summary, a colon and the
        // reason, against the summary, a comma and "09:41".
        row.value = last->failure ? last->summary + ": " + *last->failure : last->summary + ", " + shortTimeOfDay(last->at);
        status.rows.push_back(std::move(row));
    }
    if (facts.skippedPrivate) status.rows.push_back(clipCaption("The last copy was marked private by its app and wasn't sent."));
    for (const auto& transfer : facts.transfers) status.rows.push_back(transferRow(transfer));
    if (const auto& waiting = facts.waitingFiles) {
        status.rows.push_back(
            clipCaption(waiting->device + " copied " + waiting->summary + " (" + fileSizeText(waiting->bytes) + ")"));
        status.rows.push_back(clipButton("Get Files", actions.fetchWaitingFiles));
    }
    if (const auto& from = facts.alternativeFrom) {
        status.rows.push_back(clipCaption(*from + " copied something at the same moment"));
        status.rows.push_back(clipButton("Use That Copy", actions.useAlternative));
    }
    // Offered while something is still open: a transfer under way, held-back files or a copy set
    // aside. The last transfer and the skipped private copy don't count.
    if (!facts.transfers.empty() || facts.waitingFiles || facts.alternativeFrom)
        status.rows.push_back(clipButton("Clear Pending Transfers", actions.clearPending, true));
    return status;
}

}  // namespace

// Climbs the units from KB and returns at the first whose rounded value stays under 1000. 999,999
// bytes rounds to 1000 KB, so it moves on and reads "1 MB"; 1,500 bytes reads "2 KB", as kilobytes
// have no decimals. A negative size reads "0 bytes".
std::string fileSizeText(int64_t bytes) {
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return std::to_string(std::max<int64_t>(bytes, 0)) + " bytes";
    // Whole kilobytes, megabytes to one decimal, larger units to two; the unit grows when rounding reaches 1000.
    static constexpr std::array<const char*, 5> units{"KB", "MB", "GB", "TB", "PB"};
    double value = double(bytes);
    for (size_t unit = 0; unit < units.size(); ++unit) {
        value /= 1000.0;
        const int decimals = unit == 0 ? 0 : unit == 1 ? 1 : 2;
        const double factor = std::pow(10.0, decimals);
        const double rounded = std::round(value * factor) / factor;
        // PB is the last unit and takes whatever is left, even past 1000: the largest int64_t
        // reads "9223.37 PB".
        if (rounded >= 1000.0 && unit + 1 < units.size()) continue;
        char text[48];
        std::snprintf(text, sizeof text, "%.*f", decimals, rounded);
        std::string shown = text;
        // "1.50" reads "1.5" and "10.0" reads "10".
        if (shown.find('.') != std::string::npos) {
            while (shown.back() == '0') shown.pop_back();
            // Zeros are stripped only from a text with a dot, so "200" keeps its own. "10.0" loses
            // its last zero, stops at the dot and then loses that too.
            if (shown.back() == '.') shown.pop_back();
        }
        return shown + " " + units[unit];
    }
    return std::to_string(bytes) + " bytes";
}

std::string shortTimeOfDay(std::chrono::system_clock::time_point at) {
    const time_t seconds = std::chrono::system_clock::to_time_t(at);
    struct tm local{};
    // localtime_r writes into the caller's struct instead of a shared static one. It returns null
    // for a time whose year doesn't fit, and the text is then empty.
    if (!localtime_r(&seconds, &local)) return "";
    char text[16];
    std::strftime(text, sizeof text, "%H:%M", &local);
    return text;
}

SettingsPage clipboardSettingsPage(const ClipboardPageFacts& facts, const ClipboardPageActions& actions) {
    SettingsPage page{"Clipboard", {}};

    SettingsSection main{"", {clipToggle("Unified Clipboard", facts.enabled, actions.setEnabled)},
                         "Copy on this computer and paste on the other device or computer, and the other way "
                         "round. Each device asks first (or follows its setting in Devices), and turns it on itself. Copies "
                         "can contain passwords or private messages: items that apps mark as private are skipped, but not "
                         "every one can be recognized. Nothing is kept after it is replaced, and nothing is logged."};
    if (facts.enabled) main.rows.push_back(clipToggle("Pause", facts.paused, actions.setPaused));
    page.sections.push_back(std::move(main));
    // While the clipboard is off the page ends here with the switch and its explanation.
    if (!facts.enabled) return page;

    SettingsRow types{.kind = SettingsRow::Kind::choice, .title = "Types"};
    types.choices = {{"Text and Links Only"}, {"All Supported Types"}};
    types.chosen = facts.types == ClipTypes::text ? 0 : 1;
    // The action is copied into the closure, because the row outlives `actions`, which is a local
    // of the hub overload. An unset action leaves the pick without effect.
    types.chose = [set = actions.setTypes](size_t picked) {
        if (set) set(picked == 0 ? ClipTypes::text : ClipTypes::all);
    };
    // Text only leaves files out whatever the switch says; the switch keeps its value for later.
    SettingsRow files = clipToggle("Copied Files", facts.syncFiles, actions.setSyncFiles);
    files.enabled = facts.types != ClipTypes::text;
    SettingsRow size{.kind = SettingsRow::Kind::choice, .title = "Transfer Automatically Up To"};
    for (size_t i = 0; i < kClipboardSizeChoices.size(); ++i) {
        size.choices.push_back({fileSizeText(kClipboardSizeChoices[i])});
        // A stored limit that equals none of the sizes offered marks no choice; 10'000'000 marks
        // the second, "10 MB".
        if (kClipboardSizeChoices[i] == facts.maxBytes) size.chosen = i;
    }
    size.chose = [set = actions.setMaxBytes](size_t picked) {
        if (set && picked < kClipboardSizeChoices.size()) set(kClipboardSizeChoices[picked]);
    };
    page.sections.push_back(SettingsSection{"What Syncs", {std::move(types), std::move(files), std::move(size)}, ""});

    // X lets every program read the clipboard: there is no setting to open and nothing to explain.
    page.sections.push_back(SettingsSection{
        "", {SettingsRow{.kind = SettingsRow::Kind::value, .title = "Reading This Computer's Clipboard", .value = readAccessText(facts.readAccess)}}, ""});

    page.sections.push_back(clipboardStatusSection(facts, actions));
    return page;
}

SettingsPage clipboardSettingsPage(ClipboardHub& hub, const std::vector<std::pair<std::string, std::string>>& sessions) {
    // Filled by position, so the order must follow the fields of ClipboardPageFacts. The waiting
    // files go in empty and are copied field by field below; the device list comes last in the
    // struct and is left out here.
    ClipboardPageFacts facts{hub.enabled(),    hub.paused(),        hub.types(),          hub.syncFiles(),
                             hub.maxBytes(),   hub.readAccess(),    !hub.connectedNames().empty(),
                             hub.lastTransfer(), hub.skippedPrivate(), hub.transfers(),   std::nullopt,
                             hub.alternativeFrom()};
    // A session whose identifier the hub doesn't list among its connected names still gets a row,
    // as connected with the clipboard off.
    for (const auto& [id, name] : sessions) facts.connectedDevices.push_back({name, hub.connectedNames().count(id) > 0});
    if (const auto& waiting = hub.waitingFiles()) facts.waitingFiles = ClipboardPageFacts::Waiting{waiting->device, waiting->summary, waiting->bytes};
    // By position as well, and here the compiler is no help: setEnabled, setPaused and
    // setSyncFiles take the same bool and would compile in any order.
    ClipboardPageActions actions{[&hub](bool on) { hub.setEnabled(on); },
                                 [&hub](bool on) { hub.setPaused(on); },
                                 [&hub](ClipTypes types) { hub.setTypes(types); },
                                 [&hub](bool on) { hub.setSyncFiles(on); },
                                 [&hub](int64_t bytes) { hub.setMaxBytes(bytes); },
                                 [&hub] { hub.fetchWaitingFiles(); },
                                 [&hub] { hub.useAlternative(); },
                                 [&hub] { hub.clearTransfers(); }};
    return clipboardSettingsPage(facts, actions);
}

}  // namespace velkora
