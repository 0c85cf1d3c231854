#pragma once
// Shows files in the desktop's file manager: asks the file manager service on the session bus to show them
// selected, and opens their folder with xdg-open (run directly, never through a shell) when there are no
// files or no service answers. Returns at once; the answer is awaited on the main thread's loop.
#include <QDBusConnection>
#include <filesystem>
#include <vector>

namespace velkora {

void revealInFileManager(const std::vector<std::filesystem::path>& files, const std::filesystem::path& folder,
                         QDBusConnection bus = QDBusConnection::sessionBus());

}  // namespace velkora
