#pragma once
// Another program's copy and paste on an X display's CLIPBOARD, through xclip, as a person's editor copies
// and pastes.
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EndToEndRig.h"
#include "support/ChildProcess.h"

namespace velkora::testing {

// What another program pastes from the CLIPBOARD of `display` as `target`; empty when nothing answers.
inline std::string pasteOn(const std::string& display, const std::string& target) {
    ChildProcess paste({"/usr/bin/xclip", "-o", "-selection", "clipboard", "-t", target}, {{"DISPLAY", display}});
    paste.waitForOutput(std::string(1, '\0') + "never printed", std::chrono::seconds(15));  // reads to the end of its output
    paste.waitForExit(std::chrono::seconds(5));
    return paste.output();
}

// Keeps copying `bytes` as `target` on `display` until the program is stopped.
inline std::unique_ptr<ChildProcess> copyOn(const std::string& display, const std::string& target, const fs::path& file,
                                            const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i", file.string()},
        std::map<std::string, std::string>{{"DISPLAY", display}}, false);
}

// Whether `display` comes to paste `expected` as `target` within 30 s.
inline bool pastedOn(const std::string& display, const std::string& target, const std::string& expected) {
    for (int i = 0; i < 60; ++i) {
        if (pasteOn(display, target) == expected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
}

}  // namespace velkora::testing
