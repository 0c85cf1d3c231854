/*
 * Builds a fresh directory tree, switches the process-wide folders to it last, and on destruction
 * switches back before deleting the tree.
 */
#include "support/TempHome.h"

#include <stdlib.h>

#include <stdexcept>

namespace velkora::testing {

TempHome::TempHome() {
    std::string templ = (std::filesystem::temp_directory_path() / "velkora-test-XXXXXX").string();
    // mkdtemp replaces the X's inside templ's own buffer, so templ holds the real path afterwards.
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    root_ = templ;
    // Only runtime is created here; state, data and config are just paths until something makes
    // them.
    std::filesystem::create_directories(root_ / "runtime");
    std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
    folders_.home = root_;
    folders_.accountHome = root_;
    folders_.stateHome = root_ / "state";
    folders_.dataHome = root_ / "data";
    folders_.configHome = root_ / "config";
    folders_.runtimeBase = root_ / "runtime";
    // Must be read before the switch, or the destructor would reinstate this home's own folders.
    saved_ = paths::folders();
    paths::useFolders(folders_);
}

std::map<std::string, std::string> TempHome::environment() const {
    return {{"HOME", folders_.home.string()},
            {"XDG_STATE_HOME", folders_.stateHome.string()},
            {"XDG_DATA_HOME", folders_.dataHome.string()},
            {"XDG_CONFIG_HOME", folders_.configHome.string()},
            {"XDG_RUNTIME_DIR", folders_.runtimeBase.string()}};
}

TempHome::~TempHome() {
    paths::useFolders(saved_);
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(root_, ec);
}

}  // namespace velkora::testing
