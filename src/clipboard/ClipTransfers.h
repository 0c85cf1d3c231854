#pragma once
// What the hub reports of transfers to the settings pages: those under way and the newest finished one.
#include <chrono>
#include <optional>
#include <string>

#include "wire/ClipRecords.h"

namespace velkora {

struct ClipTransferProgress {
    int64_t id = 0;  // the job
    std::string device;
    std::string summary;
    int64_t bytes = 0;
    int64_t done = 0;
    bool operator==(const ClipTransferProgress&) const = default;
};

struct ClipTransferRecord {
    std::chrono::system_clock::time_point at;
    std::string device;  // "A device" when the session has no name
    bool toHost = false;  // the data came to this computer
    std::string summary;
    std::optional<std::string> failure;  // none for a success
    bool operator==(const ClipTransferRecord&) const = default;
};


}  // namespace velkora
