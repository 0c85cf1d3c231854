#pragma once
// A throw-away tree for the file service's tests: a home folder for "alice" beside a second user's home
// ("bob"), both below a users folder of their own, with helpers to add files, folders and links. Removed
// at the end.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/FilePathRules.h"

namespace velkora::testing {

class FileTree {
public:
    FileTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velkora-files-XXXXXX").string();
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        top_ = std::filesystem::canonical(pattern);
        std::filesystem::create_directories(top_ / "users/alice");
        std::filesystem::create_directories(top_ / "users/bob/private");
        std::filesystem::create_directories(top_ / "volumes");
        rules_.home = (top_ / "users/alice").string();
        rules_.usersFolder = (top_ / "users").string();
        rules_.volumeFolders = {(top_ / "volumes").string()};
    }
    ~FileTree() {
        std::error_code ignored;
        std::filesystem::remove_all(top_, ignored);
    }
    FileTree(const FileTree&) = delete;
    FileTree& operator=(const FileTree&) = delete;

    const FileRules& rules() const { return rules_; }
    // The program's own folders, as paths relative to the top, in the rules from now on.
    void keepProgramFolders(const std::vector<std::string>& relative) {
        rules_.programFolders.clear();
        for (const auto& folder : relative) rules_.programFolders.push_back((top_ / folder).string());
    }
    // The launch places of a session whose XDG folders lie at these paths relative to the top (none
    // when empty), in the rules from now on.
    void keepLaunchPlaces(const std::string& dataHome, const std::string& configHome,
                          const std::vector<std::string>& dataDirs = {}, const std::string& zdotDir = {},
                          const std::string& stateHome = {}, const std::vector<std::string>& configDirs = {}) {
        FileRules::SessionFolders session;
        session.homes = {rules_.home};
        auto at = [&](const std::string& relative) { return relative.empty() ? std::string() : path(relative); };
        session.dataHome = at(dataHome);
        session.configHome = at(configHome);
        session.stateHome = at(stateHome);
        for (const auto& folder : dataDirs) session.dataDirs.push_back(at(folder));
        for (const auto& folder : configDirs) session.configDirs.push_back(at(folder));
        session.zdotDir = at(zdotDir);
        rules_.launchPlaces = FileRules::launchPlacesOf(session);
    }
    std::string home() const { return rules_.home; }
    std::string path(const std::string& relative) const { return (top_ / relative).string(); }
    // `relative` to the top; folders on the way are made.
    std::string file(const std::string& relative, const std::string& contents = "x") const {
        const auto at = top_ / relative;
        std::filesystem::create_directories(at.parent_path());
        std::ofstream(at) << contents;
        return at.string();
    }
    std::string folder(const std::string& relative) const {
        std::filesystem::create_directories(top_ / relative);
        return (top_ / relative).string();
    }
    // A link at `relative` to `target` (as written: absolute, or relative to the link's folder).
    std::string link(const std::string& relative, const std::string& target) const {
        const auto at = top_ / relative;
        std::filesystem::create_directories(at.parent_path());
        std::filesystem::create_symlink(target, at);
        return at.string();
    }

private:
    std::filesystem::path top_;
    FileRules rules_;
};

}  // namespace velkora::testing
