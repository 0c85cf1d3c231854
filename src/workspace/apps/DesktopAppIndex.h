#pragma once
// The installed-apps index of this desktop: the first request scans the applications folders of the XDG
// data folders on the index's own queue and publishes the scan, the desktop's file manager marked; from then on inotify watches the folders
// and a change publishes a new scan a moment later (a burst of changes gives one), and a mount that goes
// away (read from /proc/self/mountinfo) drops the entries under it at once. The watch runs on a thread of
// its own until the index goes. Launching goes through GLib, which fills in the Exec line's field codes
// and starts the program without a shell.
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Executor.h"
#include "workspace/apps/InstalledApps.h"

namespace velkora {

class DesktopAppIndex final : public InstalledApps, public std::enable_shared_from_this<DesktopAppIndex> {
public:
    static constexpr Duration kRescanDelay = std::chrono::milliseconds(200);

    // `dataFolders`: "$XDG_DATA_HOME", then "$XDG_DATA_DIRS".
    static std::shared_ptr<DesktopAppIndex> make(std::vector<std::string> dataFolders);
    ~DesktopAppIndex() override;

    void fetchEntries(AppCatalog::Fetched done) override;
    std::optional<AppCatalogEntry> lookup(const std::string& id) const override { return catalog_.lookup(id); }
    Located locate(const std::string& id) override;
    Result<int32_t> launch(const std::string& id) override;

private:
    explicit DesktopAppIndex(std::vector<std::string> dataFolders);
    void startIndexing();
    void scan();
    void watch(std::vector<std::string> folders);
    void changed();
    static void watchLoop(std::weak_ptr<DesktopAppIndex> weak, int notify, int mounts, int wake);

    std::vector<std::string> folders_;
    std::shared_ptr<SerialQueue> queue_ = std::make_shared<SerialQueue>("workspace.apps");
    AppCatalog catalog_;
    std::atomic<bool> indexing_{false};
    // On the queue.
    bool rescanPending_ = false;
    std::set<std::string> watched_;
    int notify_ = -1;
    int wake_ = -1;
    std::thread watcher_;
};

}  // namespace velkora
