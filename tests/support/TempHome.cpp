#include "support/TempHome.h"

#include <stdlib.h>

#include <stdexcept>

namespace velkora::testing {

namespace {
std::string saveAndSet(const char* name, const std::filesystem::path& value) {
    const char* old = getenv(name);
    std::string saved = old ? std::string("=") + old : std::string();
    setenv(name, value.c_str(), 1);
    return saved;
}
void restore(const char* name, const std::string& saved) {
    if (saved.empty()) unsetenv(name);
    else setenv(name, saved.c_str() + 1, 1);
}
}  // namespace

TempHome::TempHome() {
    std::string templ = (std::filesystem::temp_directory_path() / "velkora-test-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    root_ = templ;
    savedState_ = saveAndSet("XDG_STATE_HOME", root_ / "state");
    savedData_ = saveAndSet("XDG_DATA_HOME", root_ / "data");
    savedConfig_ = saveAndSet("XDG_CONFIG_HOME", root_ / "config");
    std::filesystem::create_directories(root_ / "runtime");
    std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
    savedRuntime_ = saveAndSet("XDG_RUNTIME_DIR", root_ / "runtime");
}

TempHome::~TempHome() {
    restore("XDG_STATE_HOME", savedState_);
    restore("XDG_DATA_HOME", savedData_);
    restore("XDG_CONFIG_HOME", savedConfig_);
    restore("XDG_RUNTIME_DIR", savedRuntime_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

}  // namespace velkora::testing
