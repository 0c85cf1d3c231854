#pragma once
// The Files section of the Displays page: whether connected devices may browse this computer's files at
// all, and the folders the owner approved for browsing. The folder list is read when the page comes on
// screen and stored whole after each change. Main thread only.
#include <optional>
#include <string>
#include <vector>

#include "files/RemoteFileRoots.h"
#include "settings/SettingsPage.h"

namespace velkora {

class UserDefaults;

class RemoteFilesSection {
public:
    class Host {
    public:
        virtual ~Host() = default;
        // Asks the owner for folders; none when the chooser was cancelled.
        virtual std::optional<std::vector<std::string>> chooseFolders() = 0;
        // While a device controls this computer nothing may be widened.
        virtual bool isInputControlActive() const = 0;
        // The section's rows changed.
        virtual void filesSectionChanged() = 0;
    };

    RemoteFilesSection(UserDefaults& defaults, FileRules rules, Host& host)
        : defaults_(defaults), rules_(std::move(rules)), host_(host) {}

    // The page came on screen: the folders are read again and an earlier refusal is forgotten.
    void appear();
    SettingsSection section();

    // The owner's folders, checked and approved in the chooser's order: links resolved, allowed places
    // only, each path once. Stores the whole list even when nothing was added.
    void approve(const std::vector<std::string>& chosen);
    void remove(const std::string& id);
    void setEnabled(bool enabled);

private:
    bool mayShare(const std::string& resolved) const;

    UserDefaults& defaults_;
    FileRules rules_;
    Host& host_;
    std::vector<RemoteFileRoot> roots_;
    std::optional<std::string> refused_;
};

}  // namespace velkora
