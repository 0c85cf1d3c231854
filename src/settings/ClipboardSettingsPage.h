#pragma once
// The sender's Clipboard page: a view over the clipboard hub. The unified clipboard on or off, paused,
// what syncs and up to which size a copy travels without asking, whether this computer's clipboard may be
// read, and the live status: connected devices, the last transfer, a skipped private copy, transfers
// under way, held-back files and a copy set aside. Every control calls the hub, which stores what it holds
// and announces the change; the page keeps nothing.
#include <chrono>
#include <cstdint>
#include <string>

#include "settings/SettingsPage.h"

namespace velkora {

class ClipboardHub;

SettingsPage clipboardSettingsPage(ClipboardHub& hub);

// A size in decimal units as a file manager shows it: "1 byte", "999 bytes", "1 KB", "1.5 MB", "2.25 GB".
std::string fileSizeText(int64_t bytes);
// A short time of day in local time, without the date: "09:41".
std::string shortTimeOfDay(std::chrono::system_clock::time_point at);

}  // namespace velkora
