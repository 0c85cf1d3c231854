// Any text a ".desktop" file may hold (files in the data folders are anyone's to write) through its ini
// groups into an application entry, and that entry's Exec line into the arguments that open a file. A line
// without a field code gets the path appended as its last argument.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/DesktopApps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto entry = velkora::parseDesktopEntry(text);
    if (!entry) return 0;
    const std::string path = "/home/user/Shared/a b.txt";
    const auto arguments = velkora::launchArguments(*entry, path);
    if (arguments && entry->exec.find('%') == std::string::npos && (arguments->empty() || arguments->back() != path))
        std::abort();
    return 0;
}
