/*
 * Turns a listing of this computer's displays into choice rows, for the computer's default and for
 * one device's own source. appear() empties the list and asks the host for a new one; the answer
 * is posted to the main thread, stored, and announced through pickerChanged(). rows() and
 * deviceRows() then draw from that shared list, with loaded_ telling "not listed yet" from "not
 * attached". A pick goes back to the host from rows(), or to the caller's onChange from
 * deviceRows().
 */
#include "settings/sender/MirrorDisplayPicker.h"

#include <algorithm>

#include "foundation/Executor.h"

namespace velkora {

// The "id:" prefix marks the fallback, so a display with ID 7 and no UUID is listed as "id:7".
std::string mirrorCandidateListID(const MirrorDisplayCandidate& candidate) {
    return candidate.persistentID ? *candidate.persistentID : "id:" + std::to_string(candidate.displayID);
}

std::string mirrorCandidateLabel(const MirrorDisplayCandidate& candidate) {
    return candidate.isMain ? candidate.name + " (Main)" : candidate.name;
}

namespace {

// Going through int64_t drops the fraction, so 1511.9 gives "1511", and keeps std::to_string from
// printing decimals.
std::string pickerSizeText(double width, double height) {
    // Whole numbers, cut toward zero.
    return std::to_string(int64_t(width)) + "\u00D7" + std::to_string(int64_t(height));
}

}  // namespace

std::string mirrorCandidateDetail(const MirrorDisplayCandidate& candidate) {
    std::vector<std::string> parts{pickerSizeText(candidate.logicalWidth, candidate.logicalHeight) + " logical",
                                   pickerSizeText(candidate.pixelWidth, candidate.pixelHeight) + " backing"};
    // Widths alone decide this: 3024 pixels over 1512 logical adds "HiDPI", while 1920 over 1920
    // does not.
    if (candidate.pixelWidth > candidate.logicalWidth) parts.push_back("HiDPI");
    if (candidate.likelyVirtual) parts.push_back("possibly virtual");
    std::string text;
    // The separator goes in only once the text has content, so the line never starts with one.
    for (const auto& part : parts) text += (text.empty() ? "" : " \u00B7 ") + part;
    return text;
}

void MirrorDisplayPicker::appear() {
    candidates_.clear();
    loaded_ = false;
    // Each showing takes a new number, and an answer counts only if its number is still the
    // current one.
    const uint64_t showing = ++showing_;
    // self_ dies with the picker, so a failed lock() means that the picker is gone. The lock keeps
    // only the small pointer box alive, not the picker, which is why the check runs on the main
    // thread.
    std::weak_ptr<MirrorDisplayPicker*> alive = self_;
    // The scheduler is fetched now because the answer may come on another thread after the picker
    // is gone, when host_ can't be reached through it.
    Scheduler* main = &host_.mainThread();
    host_.listCandidates([alive, showing, main](std::vector<MirrorDisplayCandidate> listed) {
        main->post([alive, showing, listed = std::move(listed)]() mutable {
            auto picker = alive.lock();
            if (!picker || (*picker)->showing_ != showing) return;
            (*picker)->candidates_ = std::move(listed);
            (*picker)->loaded_ = true;
            (*picker)->host_.pickerChanged();
        });
    });
}

namespace {

SettingsRow unavailableWarning() {
    return SettingsRow{.kind = SettingsRow::Kind::caption,
                       .title = "Selected display isn't currently available \u2014 using Automatic until it reconnects.",
                       .warning = true};
}

}  // namespace

std::vector<SettingsRow> MirrorDisplayPicker::rows() {
    const std::optional<std::string> stored = host_.mirrorDisplayUUID();
    // The test of stored matters: two empty optionals compare equal, so without it a display that
    // has no UUID would match when nothing is stored.
    const auto match = std::find_if(candidates_.begin(), candidates_.end(),
                                    [&](const auto& c) { return stored && c.persistentID == stored; });
    SettingsRow picker;
    picker.kind = SettingsRow::Kind::choice;
    picker.title = "Mirror Display";
    picker.choices.push_back({"Automatic", true});
    for (const auto& candidate : candidates_) picker.choices.push_back({mirrorCandidateLabel(candidate), candidate.persistentID.has_value()});
    // An absent display shows Automatic; the stored choice stays until another pick.
    picker.chosen = match == candidates_.end() ? 0 : size_t(match - candidates_.begin()) + 1;
    // Runs parallel to the choices, with the empty string for Automatic at 0. A stored display
    // that is second in candidates_ is therefore option 1 + 1 = 2.
    std::vector<std::string> values{""};
    for (const auto& candidate : candidates_) values.push_back(candidate.persistentID.value_or(""));
    // The values are copied into the closure, so an index keeps the meaning it had when the row
    // was drawn even if candidates_ is replaced later. The picker itself is held by pointer and
    // must outlive the row.
    picker.chose = [this, values, shown = values[*picker.chosen]](size_t index) {
        // Only a pick that differs from the option shown changes the stored choice.
        if (index < values.size() && values[index] != shown) choose(values[index]);
    };
    std::vector<SettingsRow> rows{std::move(picker)};
    // While the listing is under way neither line is added, because an empty list doesn't yet mean
    // that the display is absent.
    if (stored && match != candidates_.end()) {
        rows.push_back(SettingsRow{.kind = SettingsRow::Kind::caption, .title = mirrorCandidateDetail(*match)});
    } else if (stored && loaded_) {
        rows.push_back(unavailableWarning());
    }
    return rows;
}

void MirrorDisplayPicker::onPage(bool shown) {
    // Only the change from hidden to shown lists again. Without the onPage_ test, each build of
    // the page would empty the list and start another listing.
    if (shown && !onPage_) appear();
    onPage_ = shown;
}

namespace {

// The device picker's two options besides the displays; both begin with NUL, which no display UUID holds.
const std::string kFollowDefault{"\0default", 8};
// The explicit length is needed: built from the pointer alone, the string would end at the leading
// NUL and be empty. It counts the NUL and the nine letters.
const std::string kAutomatic{"\0automatic", 10};

}  // namespace

// Like rows(), but with two fixed options ahead of the displays, so the first display is option 2.
// The choice belongs to the caller, and nothing here writes to the host.
std::vector<SettingsRow> MirrorDisplayPicker::deviceRows(const std::optional<MirrorSourcePreference>& choice,
                                                         const std::optional<std::string>& defaultUUID,
                                                         std::function<void(std::optional<MirrorSourcePreference>)> onChange) {
    std::vector<std::string> values{kFollowDefault, kAutomatic};
    SettingsRow picker{.kind = SettingsRow::Kind::choice, .title = "Mirror Display"};
    picker.choices = {{"Computer Default", true}, {"Automatic", true}};
    for (const auto& candidate : candidates_) {
        picker.choices.push_back({mirrorCandidateLabel(candidate), candidate.persistentID.has_value()});
        values.push_back(candidate.persistentID.value_or(""));
    }
    const std::string stored = !choice                                                ? kFollowDefault
                               : choice->kind == MirrorSourcePreference::Kind::automatic ? kAutomatic
                                                                                       : choice->uuid;
    auto listed = [&](const std::string& uuid) {
        return std::any_of(candidates_.begin(), candidates_.end(), [&](const auto& c) { return c.persistentID == uuid; });
    };
    // A display not listed (not attached, or not listed yet) shows as Automatic.
    const std::string shown = stored == kFollowDefault || stored == kAutomatic || (!stored.empty() && listed(stored)) ? stored : kAutomatic;
    // The search always finds an entry, since shown is one of the two fixed values or the UUID of
    // a listed display.
    picker.chosen = size_t(std::find(values.begin(), values.end(), shown) - values.begin());
    picker.chose = [values, shown, onChange = std::move(onChange)](size_t index) {
        if (index >= values.size() || !onChange) return;
        const std::string& value = values[index];
        // Only a pick that differs from the option shown changes the choice; a display without a UUID
        // can't be chosen.
        if (value == shown || value.empty()) return;
        if (value == kFollowDefault) return onChange(std::nullopt);
        if (value == kAutomatic) return onChange(MirrorSourcePreference::automatic());
        onChange(MirrorSourcePreference::display(value));
    };
    std::vector<SettingsRow> rows{std::move(picker)};
    // The display in effect: the device's own, else this computer's default; Automatic has none.
    const std::optional<std::string> inEffect = !choice ? defaultUUID
                                                : choice->kind == MirrorSourcePreference::Kind::display ? std::optional(choice->uuid)
                                                                                                       : std::nullopt;
    // A device that follows the default can get this warning too: with no choice of its own and a
    // default display that is detached, the pop-up shows "Computer Default" with the warning
    // below.
    if (inEffect && loaded_ && !listed(*inEffect)) rows.push_back(unavailableWarning());
    return rows;
}

// The empty string is Automatic's value in rows() and is stored as no UUID.
void MirrorDisplayPicker::choose(const std::string& value) {
    host_.setMirrorDisplayUUID(value.empty() ? std::nullopt : std::optional<std::string>(value));
}

}  // namespace velkora
