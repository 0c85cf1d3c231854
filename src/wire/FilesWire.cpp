/*
 * Translates between the remote-files enums and their wire names, reads single values out of a
 * request and builds the replies. The name arrays serve both directions, with the enum value as
 * the index. The readers share one lookup and then check the JSON type themselves, so a malformed
 * request gives an absent or empty value rather than an exception. Replies are ordered_json, so
 * keys go out in the order they are assigned.
 */
#include "wire/FilesWire.h"

#include <array>
#include <nlohmann/json.hpp>

namespace velkora {
namespace {

// Must keep the order of FilesCapability, since the code casts between index and enum value. The
// enumerator `remove` is written "delete".
constexpr std::array<std::string_view, 5> kCapabilityNames{"browse", "download", "upload", "modify", "delete"};
constexpr std::array<std::string_view, 2> kScopeNames{"selectedFolders", "allAccessible"};

// The pointer refers into `request` and holds as long as that object lives unchanged. A key
// holding JSON null still gives a pointer, and it is the callers' type checks that turn it down.
const nlohmann::json* filesMember(const nlohmann::json& request, const char* key) {
    if (!request.is_object()) return nullptr;
    auto it = request.find(key);
    return it == request.end() ? nullptr : &*it;
}

}  // namespace

std::string_view wireName(FilesCapability capability) { return kCapabilityNames[size_t(capability)]; }

std::optional<FilesCapability> filesCapability(std::string_view name) {
    // The matching index is the enum value: "upload" is found at 2, which is
    // FilesCapability::upload. The match is exact, including case.
    for (size_t i = 0; i < kCapabilityNames.size(); ++i)
        if (kCapabilityNames[i] == name) return FilesCapability(i);
    return std::nullopt;
}

std::vector<std::string> capabilityNames(const FilesCapabilities& capabilities) {
    std::vector<std::string> names;
    // A std::set iterates in ascending enum order, which gives the wire order without a sort and
    // without duplicates.
    for (FilesCapability capability : capabilities) names.emplace_back(wireName(capability));
    return names;
}

std::string quotedCapabilityList(const FilesCapabilities& capabilities) {
    std::string text = "[";
    for (FilesCapability capability : capabilities) {
        // The text holds just the opening bracket before the first name, so the separator starts
        // with the second. An empty set gives [].
        if (text.size() > 1) text += ", ";
        text += '"';
        text += wireName(capability);
        text += '"';
    }
    return text + "]";
}

std::string_view wireName(FilesScope scope) { return kScopeNames[size_t(scope)]; }

std::optional<FilesScope> filesScope(std::string_view name) {
    // Same index rule as for capabilities: kScopeNames has to follow the order of FilesScope.
    for (size_t i = 0; i < kScopeNames.size(); ++i)
        if (kScopeNames[i] == name) return FilesScope(i);
    return std::nullopt;
}

std::string_view wireName(FilesGrant::Duration duration) {
    return duration == FilesGrant::Duration::always ? "always" : "session";
}

nlohmann::ordered_json wireRecord(const FilesGrant& grant) {
    nlohmann::ordered_json record;
    record["duration"] = wireName(grant.duration);
    record["scope"] = wireName(grant.scope);
    record["caps"] = capabilityNames(grant.capabilities);
    record["hidden"] = grant.showHidden;
    return record;
}

std::string summary(const FilesGrant& grant) {
    return "allowed (" + std::string(wireName(grant.duration)) + ", " + std::string(wireName(grant.scope)) + ", " +
           quotedCapabilityList(grant.capabilities) + ")";
}

namespace filesrequest {

std::string op(const nlohmann::json& request) { return string(request, "op").value_or(""); }

std::optional<int64_t> req(const nlohmann::json& request) { return integer(request, "req"); }

std::optional<std::string> string(const nlohmann::json& request, const char* key) {
    const auto* value = filesMember(request, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<int64_t> integer(const nlohmann::json& request, const char* key) {
    const auto* value = filesMember(request, key);
    // True for signed and unsigned integers. A number written 3.0 is parsed as floating point and
    // therefore counts as absent.
    if (!value || !value->is_number_integer()) return std::nullopt;
    // Without this check, 9223372036854775808 would wrap to a negative number in the conversion to
    // int64_t.
    if (value->is_number_unsigned() && value->get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
    return value->get<int64_t>();
}

std::vector<std::string> path(const nlohmann::json& request, const char* key) {
    const auto* value = filesMember(request, key);
    if (!value || !value->is_array()) return {};
    std::vector<std::string> components;
    for (const auto& component : *value) {
        // One bad component discards the whole path, because skipping it would name a different
        // place: ["a", 5, "b"] must not turn into a/b.
        if (!component.is_string()) return {};
        components.push_back(component.get<std::string>());
    }
    return components;
}

std::vector<std::string> strings(const nlohmann::json& request, const char* key) {
    const auto* value = filesMember(request, key);
    std::vector<std::string> out;
    if (!value || !value->is_array()) return out;
    // Unlike path(), this keeps the good items: ["a", 5, "b"] gives a and b.
    for (const auto& item : *value)
        if (item.is_string()) out.push_back(item.get<std::string>());
    return out;
}

}  // namespace filesrequest

nlohmann::ordered_json filesReply(std::string_view op, std::optional<int64_t> req) {
    nlohmann::ordered_json reply;
    reply["type"] = "files";
    reply["op"] = op;
    if (req) reply["req"] = *req;
    reply["ok"] = true;
    return reply;
}

nlohmann::ordered_json filesError(std::string_view op, std::optional<int64_t> req, std::string_view code) {
    nlohmann::ordered_json reply = filesReply(op, req);
    // Assigning to an existing key keeps its place, so "ok" stays ahead of "error" in the output.
    reply["ok"] = false;
    reply["error"] = code;
    return reply;
}

// Built from scratch instead of through filesReply, which would add an "ok" that a state message
// does not carry.
nlohmann::ordered_json filesState(std::optional<int64_t> req, std::string_view state) {
    nlohmann::ordered_json reply;
    reply["type"] = "files";
    reply["op"] = "state";
    if (req) reply["req"] = *req;
    reply["state"] = state;
    return reply;
}

}  // namespace velkora
