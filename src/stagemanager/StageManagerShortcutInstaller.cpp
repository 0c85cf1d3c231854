/*
 * Builds, signs, opens, lists and removes the files of the two shortcuts. Preparation goes name by
 * name: workflowData makes the bytes, prepare writes them to the "unsigned" folder and has the
 * tool sign them, and the signed paths it returns are what open takes. parseShortcutList reads the
 * tool's listing, and missing turns its result into the names still to be made. File names come
 * from fileName in both prepare and removeFiles, so removal finds what preparation wrote.
 */
#include "stagemanager/StageManagerShortcutInstaller.h"

#include <plist/plist.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <system_error>

#include "foundation/Paths.h"
#include "stagemanager/TextLines.h"

namespace velkora::StageManagerShortcutInstaller {

namespace fs = std::filesystem;

namespace {

// One leading sign is allowed, but digits must follow: "2" and "+2" pass, while "", "-" and "2a"
// do not.
bool isWholeInteger(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Frees a whole property list from its root. Nodes added to a dictionary or array belong to it, so
// only a root may be held in a Plist.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, PlistFree>;

// Each key needs its own array, because the dictionary takes ownership of the node and a shared
// one would be freed more than once.
plist_t emptyArray() { return plist_new_array(); }

std::string fileName(const std::string& name) { return name + ".shortcut"; }

}  // namespace

const std::vector<std::string>& names() {
    static const std::vector<std::string> both{kOffName, kOnName};
    return both;
}

fs::path folder() { return paths::appDataDir() / "Shortcuts"; }

Listing parseShortcutList(std::string_view text) {
    Listing listing;
    for (const std::string_view raw : textLines(text)) {
        const std::string_view line = trimmedBlanks(raw);
        // Only an exact match counts as installed, so a numbered copy alone leaves its name
        // missing.
        for (const std::string& name : names()) {
            if (line == name) listing.present.insert(name);
        }
        for (const std::string& name : names()) {
            // The size check comes first, so that reading the character after the name stays in
            // range. "Velkora Stage Manager On 2" has 26 characters and its name 24: character 24
            // is the space and "2" remains as the number.
            if (line.size() > name.size() + 1 && line.substr(0, name.size()) == name && line[name.size()] == ' ' &&
                isWholeInteger(line.substr(name.size() + 1))) {
                listing.copies.emplace_back(line);
                break;
            }
        }
    }
    std::sort(listing.copies.begin(), listing.copies.end());
    return listing;
}

// Walks names() and not the set, which keeps the order Off, On whatever the set's own order is.
std::vector<std::string> missing(const std::set<std::string>& present) {
    std::vector<std::string> out;
    for (const std::string& name : names())
        if (!present.count(name)) out.push_back(name);
    return out;
}

// Nodes are built from the inside out, and each is handed to its parent, so freeing the root frees
// them all. The Dock values are written into the action itself: a shortcut made for other settings
// would carry those other values, which is why a Dock change calls for a new one.
std::optional<std::string> workflowData(bool turnOn, const DockSettings& dock) {
    Plist root(plist_new_dict());
    plist_t parameters = plist_new_dict();
    plist_dict_set_item(parameters, "operation", plist_new_string("set"));
    plist_dict_set_item(parameters, "state", plist_new_bool(turnOn));
    plist_dict_set_item(parameters, "showDock", plist_new_bool(dock.showDock));
    plist_dict_set_item(parameters, "showRecentApps", plist_new_bool(dock.showRecentApps));
    plist_t action = plist_new_dict();
    plist_dict_set_item(action, "WFWorkflowActionIdentifier", plist_new_string("is.workflow.actions.stagemanager.set"));
    plist_dict_set_item(action, "WFWorkflowActionParameters", parameters);
    plist_t actions = plist_new_array();
    plist_array_append_item(actions, action);
    plist_t icon = plist_new_dict();
    plist_dict_set_item(icon, "WFWorkflowIconGlyphNumber", plist_new_uint(59511));
    plist_dict_set_item(icon, "WFWorkflowIconStartColor", plist_new_uint(463140863));
    plist_t dict = root.get();
    plist_dict_set_item(dict, "WFWorkflowActions", actions);
    plist_dict_set_item(dict, "WFWorkflowClientVersion", plist_new_string("2700.0.0"));
    plist_dict_set_item(dict, "WFWorkflowMinimumClientVersion", plist_new_uint(900));
    plist_dict_set_item(dict, "WFWorkflowMinimumClientVersionString", plist_new_string("900"));
    plist_dict_set_item(dict, "WFWorkflowIcon", icon);
    for (const char* key : {"WFWorkflowImportQuestions", "WFWorkflowInputContentItemClasses", "WFWorkflowOutputContentItemClasses",
                            "WFWorkflowTypes", "WFQuickActionSurfaces"})
        plist_dict_set_item(dict, key, emptyArray());
    plist_dict_set_item(dict, "WFWorkflowHasShortcutInputVariables", plist_new_bool(0));
    plist_dict_set_item(dict, "WFWorkflowHasOutputFallback", plist_new_bool(0));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &bytes, &length);
    // The root is released by its holder on this early return too.
    if (!bytes || length == 0) return std::nullopt;
    // The bytes are copied first because the library's buffer has to go back through its own free
    // function.
    std::string out(bytes, length);
    plist_to_bin_free(bytes);
    return out;
}

Prepared prepare(const std::vector<std::string>& wanted, const DockSettings& dock, const fs::path& shortcuts,
                 const RunTool& run, const std::function<void(const std::string&)>& log) {
    Prepared prepared;
    std::error_code error;
    const fs::path unsignedFolder = shortcuts / "unsigned";
    fs::create_directories(unsignedFolder, error);
    if (error) {
        prepared.error = InstallError{InstallError::Kind::write};
        return prepared;
    }
    for (const std::string& name : wanted) {
        const fs::path unsignedFile = unsignedFolder / fileName(name);
        const fs::path signedFile = shortcuts / fileName(name);
        // Any name other than kOnName gets the shortcut that turns Stage Manager off.
        const auto data = workflowData(name == kOnName, dock);
        // Stays false when there is no data, when the file does not open and when a write or flush
        // fails, so all of these end as one write error.
        bool written = false;
        if (data) {
            std::ofstream out(unsignedFile, std::ios::binary | std::ios::trunc);
            out.write(data->data(), std::streamsize(data->size()));
            // The flush brings out errors that buffering would hide. The stream then closes at the
            // end of this block, before the tool reads the file.
            written = bool(out.flush());
        }
        if (!written) {
            prepared.error = InstallError{InstallError::Kind::write};
            return prepared;
        }
        // A signed file left from an earlier run would pass the existence check below even if the
        // tool wrote nothing this time. The error is ignored, since there is often no file to
        // remove.
        fs::remove(signedFile, error);
        const ToolRun signing = run({"sign", "--mode", "anyone", "--input", unsignedFile.string(), "--output", signedFile.string()});
        // Success takes both exit status 0 and a file on disk. Status 0 without a file is reported
        // as a sign error with signStatus 0.
        if (signing.status != 0 || !fs::exists(signedFile, error)) {
            if (log)
                log("stage manager setup: signing " + name + " failed (" + std::to_string(signing.status) + ") " +
                    ToolRunner::summary(signing.errorOutput).value_or(""));
            prepared.error = InstallError{InstallError::Kind::sign, signing.status};
            return prepared;
        }
        prepared.signedFiles.push_back(signedFile);
    }
    return prepared;
}

ToolRun runShortcutsTool(StageManagerSystem& system, const std::vector<std::string>& arguments) {
    return ToolRunner::run(system.toolPath(), arguments, kToolTimeLimit);
}

// Only the first file's result can be returned, as the later ones open after this function has
// ended.
bool open(std::shared_ptr<StageManagerSystem> system, Scheduler& main, const std::vector<fs::path>& files,
          const std::function<void(const std::string&)>& log) {
    bool first = true;
    for (size_t i = 0; i < files.size(); ++i) {
        if (i == 0) {
            first = system->openFile(files[0]);
        } else {
            // Delays count from now, not from the previous opening: file 1 is due at 1.5 s and
            // file 2 at 3 s. The lambda holds its own path and a share of the system, so both
            // outlive the caller until the timer fires.
            main.schedule(kOpenSpacing * int64_t(i), [system, file = files[i]] { system->openFile(file); });
        }
    }
    if (log) log("stage manager setup: opened " + std::to_string(files.size()) + " shortcut(s) in Shortcuts for the owner to add");
    return first;
}

// The tool can block for up to kToolTimeLimit, hence the background executor. The lambda shares
// ownership of the system for that time.
void view(std::shared_ptr<StageManagerSystem> system, Executor& background, const std::string& name) {
    background.post([system = std::move(system), name] { runShortcutsTool(*system, {"view", name}); });
}

void removeFiles(const fs::path& shortcuts) {
    std::error_code error;
    for (const std::string& name : names()) {
        fs::remove(shortcuts / fileName(name), error);
        fs::remove(shortcuts / "unsigned" / fileName(name), error);
    }
    // `remove` leaves a folder that still holds anything.
    fs::remove(shortcuts / "unsigned", error);
    // Has to follow the removal of the "unsigned" folder, which would otherwise keep this one from
    // being empty.
    fs::remove(shortcuts, error);
}

}  // namespace velkora::StageManagerShortcutInstaller
