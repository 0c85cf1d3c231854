#pragma once
// Linux desktops have no Stage Manager and no shortcuts tool: no preference is set (Stage Manager reads off
// and the Dock as shown with recent apps), nothing opens a shortcut file, and the tool is looked for at
// the path the "stageManager.shortcutsTool" setting names ("/usr/bin/shortcuts" unless set), where
// nothing is, so nothing is ever listed, switched, signed or shown.
#include "platform/stagemanager/StageManagerSystem.h"

namespace velkora {

class UserDefaults;

class DesktopWithoutStageManager final : public StageManagerSystem {
public:
    static constexpr const char* kToolPathKey = "stageManager.shortcutsTool";
    static constexpr const char* kDefaultToolPath = "/usr/bin/shortcuts";

    // `defaults` must outlive this object.
    explicit DesktopWithoutStageManager(const UserDefaults& defaults) : defaults_(defaults) {}

    bool present() const override { return false; }
    std::optional<bool> preference(Domain, std::string_view) override { return std::nullopt; }
    std::string toolPath() override;
    bool openFile(const std::filesystem::path&) override { return false; }
    bool openShortcutsApp() override { return false; }

private:
    const UserDefaults& defaults_;
};

}  // namespace velkora
