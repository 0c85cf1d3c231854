#pragma once
// Reading the files of /proc while the processes they describe come and go.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace velkora::testing {

// A file of /proc: a process that ends while it is read fails the read (ESRCH), which the stream library
// throws for; what was read by then is its text.
inline std::string procText(const std::filesystem::path& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(got));
    ::close(fd);
    return text;
}

}  // namespace velkora::testing
