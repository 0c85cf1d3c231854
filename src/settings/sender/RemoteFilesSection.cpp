/*
 * Holds the approved folders in roots_ and draws them, with the browsing switch, as rows. appear()
 * loads the stored list, approve() and remove() edit it, write it back whole and tell the host,
 * and section() builds the rows again from the current state. Because a save replaces the stored
 * list with roots_, appear() has to run before the first edit, or folders stored earlier would be
 * lost. The switch and its epoch live in the defaults alone and are read again at each build.
 */
#include "settings/sender/RemoteFilesSection.h"

#include <algorithm>
#include <filesystem>

#include "foundation/UserDefaults.h"
#include "foundation/text/UUIDText.h"

namespace velkora {

void RemoteFilesSection::appear() {
    roots_ = loadRemoteFileRoots(defaults_, rules_);
    refused_.reset();
}

// Expects a path that realPath has already resolved. The home folder is resolved here too, and a
// home that can't be resolved approves nothing.
bool RemoteFilesSection::mayShare(const std::string& resolved) const {
    // A home that is the root folder would approve every folder: it approves none.
    const std::optional<std::string> home = FileRules::realPath(rules_.home);
    if (!home || *home == "/") return false;
    return rules_.isShareableRoot(resolved);
}

void RemoteFilesSection::approve(const std::vector<std::string>& chosen) {
    // Asked again although the Add button is disabled under control: a device may have taken
    // control while the chooser was open. The whole choice is then dropped and nothing is stored.
    if (host_.isInputControlActive()) return;
    refused_.reset();
    for (const auto& folder : chosen) {
        const std::optional<std::string> resolved = FileRules::realPath(folder);
        if (!resolved || !mayShare(*resolved)) {
            // A path ending in a slash has an empty file name, so the name comes from its parent
            // path: "/home/a/Photos/" gives "" first, then "Photos".
            const std::string name = std::filesystem::path(folder).lexically_normal().filename().string();
            const std::string shown = name.empty() ? std::filesystem::path(folder).parent_path().filename().string() : name;
            // A folder of the desktop's own settings and start-up files: a device could make this computer
            // run a program through what it changed there.
            refused_ = resolved && rules_.isInLaunchPlace(*resolved)
                           ? shown + " can't be shared: it holds your settings and what your desktop starts "
                                     "at login, where a change by a device could run a program on this computer."
                           : shown + " can't be shared: only folders in your home folder or on external drives.";
            // One refused folder doesn't stop the others from being added. Each refusal replaces
            // the one before, so after several the message names the last.
            continue;
        }
        // Compared by resolved path, so a link and its target count as one folder. Folders added
        // earlier in this loop are in roots_ already, which also catches a folder chosen twice.
        const bool known = std::any_of(roots_.begin(), roots_.end(), [&](const auto& r) { return r.path == *resolved; });
        if (!known) roots_.push_back(RemoteFileRoot{randomUUIDText(), *resolved});
    }
    saveRemoteFileRoots(defaults_, roots_);
    host_.filesSectionChanged();
}

void RemoteFilesSection::remove(const std::string& id) {
    // Not barred while a device has control, since removing only narrows what is shared. An
    // unknown id removes nothing, yet the list is still stored and the host told.
    std::erase_if(roots_, [&](const auto& r) { return r.id == id; });
    saveRemoteFileRoots(defaults_, roots_);
    host_.filesSectionChanged();
}

void RemoteFilesSection::setEnabled(bool enabled) {
    // Only switching on is refused under control; switching off goes through. The host is told
    // even on refusal, so that the switch is drawn again from the stored value.
    if (enabled && host_.isInputControlActive()) {
        host_.filesSectionChanged();
        return;
    }
    // Every change makes the permissions given to single sessions lapse.
    defaults_.setInteger("remoteFilesEpoch", int64_t(uint64_t(defaults_.integer("remoteFilesEpoch", 0)) + 1));
    // The epoch above has already moved on when the switch is stored. It is raised as an unsigned
    // number, because a signed addition at the largest value would be undefined; there it wraps
    // round instead.
    defaults_.setBool("remoteFilesEnabled", enabled);
    host_.filesSectionChanged();
}

SettingsSection RemoteFilesSection::section() {
    const bool enabled = defaults_.boolean("remoteFilesEnabled", false);
    const bool controlled = host_.isInputControlActive();
    SettingsSection section{"Files", {}, "A connected device can look through these folders on its own screen: names, "
                                         "sizes and previews, read-only. Each session asks you first. Hidden files never "
                                         "show. Opening a file on this computer also needs control."};
    SettingsRow toggle{.kind = SettingsRow::Kind::toggle, .title = "Let devices browse approved folders", .on = enabled,
                       .enabled = enabled || !controlled};
    toggle.toggled = [this](bool on) { setEnabled(on); };
    section.rows.push_back(std::move(toggle));
    // With browsing off the folder rows are left out, but roots_ and the stored list stay as they
    // are and show again once it is switched on.
    if (!enabled) return section;
    for (const auto& root : roots_) {
        SettingsRow row{.kind = SettingsRow::Kind::value, .title = rootDisplayName(root.path), .value = root.path};
        section.rows.push_back(std::move(row));
        SettingsRow removal{.kind = SettingsRow::Kind::button, .title = "Remove", .accessibleName = "Remove " + root.path};
        // The id is copied into the action because root refers to an element of roots_, which an
        // edit may move or erase before the button is pressed.
        removal.press = [this, id = root.id] { remove(id); };
        section.rows.push_back(std::move(removal));
    }
    if (roots_.empty())
        section.rows.push_back(SettingsRow{.kind = SettingsRow::Kind::caption, .title = "No folders yet. Devices see nothing until you add one."});
    SettingsRow add{.kind = SettingsRow::Kind::button, .title = "Add Folder\u2026", .enabled = !controlled};
    add.press = [this] {
        // A cancelled chooser changes nothing, and an earlier refusal stays on screen until the
        // next approve() or appear().
        if (auto chosen = host_.chooseFolders()) approve(*chosen);
    };
    section.rows.push_back(std::move(add));
    if (refused_) section.rows.push_back(SettingsRow{.kind = SettingsRow::Kind::caption, .title = *refused_, .warning = true});
    if (controlled) section.footer += " While a device controls this computer, folders can be removed but not added.";
    return section;
}

}  // namespace velkora
