#pragma once
// A private temporary folder with the XDG variables pointed into it, removed again at the end.
#include <filesystem>
#include <string>

namespace velkora::testing {

class TempHome {
public:
    TempHome();
    ~TempHome();
    const std::filesystem::path& path() const { return root_; }
    std::filesystem::path operator/(const std::string& sub) const { return root_ / sub; }

private:
    std::filesystem::path root_;
    std::string savedState_, savedData_, savedConfig_, savedRuntime_;
};

}  // namespace velkora::testing
