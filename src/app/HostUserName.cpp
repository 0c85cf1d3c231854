/*
 * Answers who is running the program and what this computer is called. The user's name comes from
 * the account entry. The computer's name is read from machine-info text by a small parser that
 * touches no files itself, and the plain host name takes over when the parser yields nothing.
 */
#include "app/HostUserName.h"

#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "receiver/hello/ReceiverIdentity.h"

namespace velkora {

std::optional<std::string> hostUserFullName() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no fixed limit, hence the fallback size. The entry's strings
    // live in this buffer, so the name is copied out before returning.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_gecos)
        return std::nullopt;
    // The information field holds comma-separated parts; the first is the full name.
    std::string name(found->pw_gecos);
    name = name.substr(0, name.find(','));
    if (name.empty()) return std::nullopt;
    return name;
}

std::optional<std::string> prettyHostNameIn(std::string_view machineInfo) {
    constexpr std::string_view key = "PRETTY_HOSTNAME=";
    std::optional<std::string> found;
    size_t start = 0;
    // A last line without a newline sets `end` to the size and `start` one past it, which ends the
    // loop.
    while (start <= machineInfo.size()) {
        size_t end = machineInfo.find('\n', start);
        if (end == std::string_view::npos) end = machineInfo.size();
        std::string_view line = machineInfo.substr(start, end - start);
        start = end + 1;
        if (!line.starts_with(key)) continue;
        std::string_view raw = line.substr(key.size());
        std::string value;
        char quote = 0;
        if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) quote = raw.front(), raw.remove_prefix(1);
        for (size_t i = 0; i < raw.size(); ++i) {
            if (quote && raw[i] == quote) break;
            // Outside single quotes a backslash yields the next character as it is: "a\"b" in
            // double quotes gives a"b. A backslash at the very end is kept.
            if (raw[i] == '\\' && quote != '\'' && i + 1 < raw.size()) ++i;
            value += raw[i];
        }
        found = value;  // the last assignment counts
    }
    // An empty last assignment also hides an earlier filled one.
    if (!found || found->empty()) return std::nullopt;
    return found;
}

std::optional<std::string> computerName() {
    std::ifstream in("/etc/machine-info");
    std::stringstream text;
    text << in.rdbuf();
    if (auto pretty = prettyHostNameIn(text.str())) return pretty;
    return localHostName();
}

}  // namespace velkora
