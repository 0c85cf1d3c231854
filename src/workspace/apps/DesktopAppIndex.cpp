#include "workspace/apps/DesktopAppIndex.h"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "workspace/apps/DesktopEntryScan.h"
#include "workspace/apps/MountPoints.h"

namespace velkora {
namespace {

// The mounts of this process's mount namespace, read from the start of the open mountinfo file (reading
// it again is what lets a poll wait for the next change).
std::string mountTable(int mounts) {
    std::string text;
    if (mounts >= 0 && ::lseek(mounts, 0, SEEK_SET) == 0) {
        char buffer[8192];
        for (ssize_t got; (got = ::read(mounts, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(got));
    }
    return text;
}

}  // namespace

std::shared_ptr<DesktopAppIndex> DesktopAppIndex::make(std::vector<std::string> dataFolders) {
    return std::shared_ptr<DesktopAppIndex>(new DesktopAppIndex(std::move(dataFolders)));
}

DesktopAppIndex::DesktopAppIndex(std::vector<std::string> dataFolders)
    : folders_(applicationFolders(dataFolders)), catalog_([this] { startIndexing(); }) {}

DesktopAppIndex::~DesktopAppIndex() {
    if (wake_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
    }
    // The last holder may be the watch itself, for a moment.
    if (watcher_.joinable()) {
        if (watcher_.get_id() == std::this_thread::get_id()) watcher_.detach();
        else watcher_.join();
    }
    if (notify_ >= 0) ::close(notify_);
    if (wake_ >= 0) ::close(wake_);
}

void DesktopAppIndex::fetchEntries(AppCatalog::Fetched done) { catalog_.fetchEntries(std::move(done)); }

void DesktopAppIndex::startIndexing() {
    if (indexing_.exchange(true)) return;
    queue_->post([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        // Watched before the first scan: a change while it runs brings another one.
        self->notify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        self->wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        const int mounts = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        if (self->notify_ >= 0 && self->wake_ >= 0) self->watch(walkedFolders(self->folders_));
        self->scan();
        if (self->notify_ < 0 || self->wake_ < 0) {
            if (mounts >= 0) ::close(mounts);
            return;
        }
        // The thread holds the index weakly: it goes when its owners let it go, and stops the thread.
        self->watcher_ = std::thread(&DesktopAppIndex::watchLoop, weak, self->notify_, mounts, self->wake_);
    });
}

void DesktopAppIndex::watchLoop(std::weak_ptr<DesktopAppIndex> weak, int notify, int mounts, int wake) {
    std::string table = mountTable(mounts);
    while (true) {
        pollfd fds[3] = {{wake, POLLIN, 0}, {notify, POLLIN, 0}, {mounts, POLLPRI, 0}};
        const int ready = ::poll(fds, mounts >= 0 ? 3 : 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            alignas(inotify_event) char buffer[4096];
            while (::read(notify, buffer, sizeof buffer) > 0) {
            }
            if (auto index = weak.lock()) index->changed();
        }
        if (mounts >= 0 && (fds[2].revents & (POLLPRI | POLLERR))) {
            std::string now = mountTable(mounts);
            const std::set<std::string> gone = mountPointsGone(table, now);
            table = std::move(now);
            if (auto index = weak.lock(); index && !gone.empty()) index->catalog_.dropEntriesUnder(gone);
        }
    }
    if (mounts >= 0) ::close(mounts);
}

void DesktopAppIndex::changed() {
    queue_->post([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || self->rescanPending_) return;
        self->rescanPending_ = true;
        self->queue_->schedule(kRescanDelay, [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->rescanPending_ = false;
            self->scan();
            self->watch(walkedFolders(self->folders_));
        });
    });
}

void DesktopAppIndex::scan() {
    const std::vector<DesktopEntry> installed = installedApplications(folders_);
    std::vector<AppCatalogEntry> entries = listedApplications(installed);
    markFileManager(entries, desktopFileManager(installed));
    catalog_.publishScan(entries);
}

void DesktopAppIndex::watch(std::vector<std::string> folders) {
    // The folders themselves may not exist yet: their parents are watched for them to appear.
    for (const auto& folder : folders_) {
        const auto parent = folder.substr(0, folder.find_last_of('/'));
        if (!parent.empty()) folders.push_back(parent);
    }
    for (const auto& folder : folders) {
        if (watched_.contains(folder)) continue;
        const uint32_t events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF;
        if (::inotify_add_watch(notify_, folder.c_str(), events | IN_ONLYDIR) >= 0) watched_.insert(folder);
    }
}

DesktopAppIndex::Located DesktopAppIndex::locate(const std::string& id) {
    auto entry = catalog_.lookup(id);
    if (!entry) return {};
    // Through a link, the file it leads to: a link left dangling lists nothing.
    std::error_code error;
    if (std::filesystem::is_regular_file(entry->path, error)) return {std::move(entry), false};
    return {std::nullopt, catalog_.remove(id)};
}

Result<int32_t> DesktopAppIndex::launch(const std::string& id) {
    const auto entry = catalog_.lookup(id);
    if (!entry) return failure("not listed", ENOENT);
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry->path.c_str());
    if (!info) return failure("its entry can no longer be read", ENOENT);
    struct Started {
        GPid pid = 0;
    } started;
    GError* error = nullptr;
    GAppLaunchContext* context = g_app_launch_context_new();
    const gboolean launched = g_desktop_app_info_launch_uris_as_manager(
        info, nullptr, context, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
        [](GDesktopAppInfo*, GPid pid, gpointer data) { static_cast<Started*>(data)->pid = pid; }, &started, &error);
    g_object_unref(context);
    g_object_unref(info);
    if (!launched) {
        std::string message = error && error->message ? error->message : "it did not start";
        if (error) g_error_free(error);
        return failure(message, EIO);
    }
    return int32_t(started.pid);
}

}  // namespace velkora
