#pragma once
// What `sha256sum` says of a file: the digest the system's own tool computes, beside the program's.
#include <cstdio>
#include <filesystem>
#include <string>

namespace velkora::testing {

// The lower-case hexadecimal SHA-256 of `file` as `sha256sum` prints it; empty when it cannot run.
inline std::string sha256sumOf(const std::filesystem::path& file) {
    const std::string command = "sha256sum '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    char digest[65] = {};
    const size_t got = std::fread(digest, 1, 64, pipe);
    ::pclose(pipe);
    return std::string(digest, got);
}

}  // namespace velkora::testing
