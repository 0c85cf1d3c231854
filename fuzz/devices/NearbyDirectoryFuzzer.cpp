// The pairing services any computer on the local network can announce, as a receiver lists them: any
// names and TXT records group without trouble, each advertised session once, and a session record is
// read only from well-formed keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "devices/connect/NearbyHostDirectory.h"

namespace {

using velkora::NearbyHostDirectory::Entry;

// Input: entries apart by an empty line; an entry's first line is its service name, each further line
// "key=value" (a line without "=" is a key with an empty value).
std::vector<Entry> entriesOf(std::string_view input) {
    std::vector<Entry> entries;
    while (!input.empty()) {
        const auto end = input.find("\n\n");
        std::string_view block = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 2);
        Entry entry;
        const auto nameEnd = block.find('\n');
        entry.serviceName = std::string(block.substr(0, nameEnd));
        block = nameEnd == std::string_view::npos ? std::string_view() : block.substr(nameEnd + 1);
        while (!block.empty()) {
            const auto lineEnd = block.find('\n');
            const std::string_view line = block.substr(0, lineEnd);
            block = lineEnd == std::string_view::npos ? std::string_view() : block.substr(lineEnd + 1);
            const auto equals = line.find('=');
            entry.txt[std::string(line.substr(0, equals))] =
                equals == std::string_view::npos ? std::string() : std::string(line.substr(equals + 1));
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto entries = entriesOf(std::string_view(reinterpret_cast<const char*>(data), size));
    std::set<std::string> identities, groupIDs;
    size_t sessions = 0;
    for (const auto& group : velkora::NearbyHostDirectory::groups(entries)) {
        if (group.sessions.empty() || !groupIDs.insert(group.id).second) std::abort();
        for (const auto& session : group.sessions) {
            if (!identities.insert(session.id()).second) std::abort();
            ++sessions;
        }
    }
    if (sessions > entries.size()) std::abort();
    for (const auto& entry : entries) {
        const auto record = velkora::SenderSessionAdvertisement::parse(entry.txt);
        if (!record) continue;
        if (record->hostGroup.size() != 16 || record->hostGroup != entry.txt.at("hg")) std::abort();
        for (char c : record->hostGroup)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) std::abort();
        if (record->hostName.empty() || record->sessionLabel.empty()) std::abort();
        if (record->sessionLabel.size() > entry.txt.at("sl").size()) std::abort();
    }
    return 0;
}
