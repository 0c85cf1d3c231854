#pragma once
// The remote-files messages: "filesRequest" from the device and "files" back. Capability and scope names,
// the grant record, the request readers every handler uses and the reply envelope. Both roles speak them.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velkora {

// In wire order: a list of names the computer sends is sorted by it.
enum class FilesCapability : uint8_t { browse, download, upload, modify, remove };
using FilesCapabilities = std::set<FilesCapability>;

std::string_view wireName(FilesCapability capability);
std::optional<FilesCapability> filesCapability(std::string_view name);
// The names of `capabilities` in wire order.
std::vector<std::string> capabilityNames(const FilesCapabilities& capabilities);
// ["browse", "download"], as the log writes a set.
std::string quotedCapabilityList(const FilesCapabilities& capabilities);

enum class FilesScope : uint8_t { selectedFolders, allAccessible };
std::string_view wireName(FilesScope scope);
std::optional<FilesScope> filesScope(std::string_view name);

struct FilesGrant {
    enum class Duration : uint8_t { session, always };
    Duration duration = Duration::session;
    FilesScope scope = FilesScope::selectedFolders;
    FilesCapabilities capabilities;
    bool showHidden = false;
    bool operator==(const FilesGrant&) const = default;
};
std::string_view wireName(FilesGrant::Duration duration);
// The "grant" object of a "state" message.
nlohmann::ordered_json wireRecord(const FilesGrant& grant);
// For the log: allowed (session, selectedFolders, ["browse", "download"]).
std::string summary(const FilesGrant& grant);

// Readers of one request: a value of the wrong JSON type counts as absent.
namespace filesrequest {
std::string op(const nlohmann::json& request);  // empty when absent
std::optional<int64_t> req(const nlohmann::json& request);
std::optional<std::string> string(const nlohmann::json& request, const char* key);
// An integer without fraction.
std::optional<int64_t> integer(const nlohmann::json& request, const char* key);
// The path components under "path" or "toPath": empty (the root itself) when absent, not an array, or an
// array holding anything but strings.
std::vector<std::string> path(const nlohmann::json& request, const char* key = "path");
// The strings of the array under `key`; other members are skipped. Empty when absent.
std::vector<std::string> strings(const nlohmann::json& request, const char* key);
}  // namespace filesrequest

// The reply envelope: {"type": "files", "op", "req" when given, "ok"} and, for an error, "error".
nlohmann::ordered_json filesReply(std::string_view op, std::optional<int64_t> req);
nlohmann::ordered_json filesError(std::string_view op, std::optional<int64_t> req, std::string_view code);
// A "state" message (no "ok"): {"type": "files", "op": "state", "req" when given, "state"}.
nlohmann::ordered_json filesState(std::optional<int64_t> req, std::string_view state);

}  // namespace velkora
