#pragma once
// Reads what this process logged since the watch was made, from the program's log file.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/Log.h"

namespace velkora::testing {

class LogWatch {
public:
    LogWatch() : file_(logging::logDirectory() / "ferrowinkle.log") {
        logging::flush();
        start_ = read().size();
    }
    std::string since() const {
        logging::flush();
        std::string all = read();
        return all.size() > start_ ? all.substr(start_) : std::string();
    }
    // How many times `part` was logged since the watch was made.
    size_t count(const std::string& part) const {
        const std::string text = since();
        size_t found = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
        return found;
    }
    // Waits until `line` was logged (another thread may log it a little later).
    bool waitFor(const std::string& line) const {
        using namespace std::chrono_literals;
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            if (since().find(line) != std::string::npos) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

private:
    std::string read() const {
        std::ifstream in(file_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path file_;
    size_t start_ = 0;
};

}  // namespace velkora::testing
