#pragma once
// The program's log lines written while a test runs (the log prints each line to standard output).
#include <gtest/gtest.h>

#include <string>

namespace velkora::testing {

class LogCapture {
public:
    LogCapture() { ::testing::internal::CaptureStdout(); }
    ~LogCapture() {
        if (!taken_) ::testing::internal::GetCapturedStdout();
    }
    // Ends the capture and answers what was written.
    std::string take() {
        taken_ = true;
        return ::testing::internal::GetCapturedStdout();
    }

private:
    bool taken_ = false;
};

inline size_t occurrences(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
}

}  // namespace velkora::testing
