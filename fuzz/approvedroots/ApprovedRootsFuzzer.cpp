// Any list of folders the owner may confirm in the chooser of approved folders, against a home tree with
// links to hidden places, to the home's keys and out of the home, odd names and ".." steps. Each line of
// the input is one chosen path, relative to the tree's top unless it starts with "/". Whatever is chosen,
// the stored list holds only folders that may be shared, each once, with its links resolved.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../MemoryStores.h"
#include "../PrivateFolders.h"
#include "settings/sender/RemoteFilesSection.h"

using namespace velkora;

namespace {

struct ChooserlessHost final : RemoteFilesSection::Host {
    std::optional<std::vector<std::string>> chooseFolders() override { return std::nullopt; }
    bool isInputControlActive() const override { return false; }
    void filesSectionChanged() override {}
};

struct RootsTree {
    std::filesystem::path top;
    FileRules rules;
};

const RootsTree& rootsTree() {
    static const RootsTree tree = [] {
        namespace fs = std::filesystem;
        RootsTree t;
        t.top = fuzzing::usePrivateFolders("approved-roots") / "tree";
        const fs::path home = t.top / "home/ana";
        for (const char* folder : {"Documents/Work", "Pictures", ".ssh", ".config/app", "Library/Keys", "odd name \xE2\x80\xA2",
                                   "dots..here"})
            fs::create_directories(home / folder);
        fs::create_directories(t.top / "home/bo/Private");
        fs::create_directories(t.top / "media/ana/Disk/.hidden");
        fs::create_directories(t.top / "media/ana/Disk/Music");
        fs::create_directories(t.top / "etc");
        fs::create_directory_symlink(home / ".ssh", home / "Keys");
        fs::create_directory_symlink(t.top / "etc", home / "System");
        fs::create_directory_symlink(t.top / "home/bo", home / "Neighbour");
        fs::create_directory_symlink(home / "Documents", home / "Docs");
        fs::create_directory_symlink(t.top / "media/ana/Disk/.hidden", home / "Stash");
        fs::create_directory_symlink(home / "Missing", home / "Dangling");
        t.rules.home = home.string();
        t.rules.usersFolder = (t.top / "home").string();
        t.rules.volumeFolders = {(t.top / "media/ana").string()};
        return t;
    }();
    return tree;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const RootsTree& tree = rootsTree();
    std::vector<std::string> chosen;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty() && chosen.size() < 64) {
        const size_t end = input.find('\n');
        std::string line(input.substr(0, end));
        input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
        if (line.find('\0') != std::string::npos) continue;
        chosen.push_back(!line.empty() && line[0] == '/' ? line : (tree.top / line).string());
    }
    fuzzing::MemoryDefaults defaults;
    ChooserlessHost host;
    RemoteFilesSection files(defaults, tree.rules, host);
    files.appear();
    files.approve(chosen);
    // Read back without the loader's own filter: what was written is what a device would be offered.
    const auto stored = defaults.value("remoteFilesRoots");
    if (!stored) std::abort();
    std::set<std::string> seen;
    if (!stored->is_array()) std::abort();
    for (const auto& entry : *stored) {
        const std::string path = entry.value("path", "");
        const auto real = FileRules::realPath(path);
        if (!real || *real != path || !tree.rules.isShareableRoot(path) || !seen.insert(path).second) std::abort();
    }
    return 0;
}
