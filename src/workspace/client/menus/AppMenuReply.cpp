#include "workspace/client/menus/AppMenuReply.h"

#include <nlohmann/json.hpp>

#include "workspace/client/messages/WorkspaceMessageFields.h"

namespace velkora {

std::optional<AppMenuEntry> AppMenuEntry::decode(const nlohmann::json& item) {
    auto index = integerField(item, "i");
    if (!index || *index < 0 || *index > 499) return std::nullopt;
    AppMenuEntry entry;
    entry.index = *index;
    if (boolField(item, "sep")) {
        entry.separator = true;
        return entry;
    }
    auto title = boundedStringField(item, "t", 120);
    if (!title || title->empty()) return std::nullopt;
    entry.title = std::move(*title);
    entry.enabled = optionalBoolField(item, "on").value_or(true);
    entry.checked = boolField(item, "mark");
    entry.hasSubmenu = boolField(item, "sub");
    entry.shortcut = boundedStringField(item, "key", 12);
    return entry;
}

AppMenuReply AppMenuReply::decode(const nlohmann::json& message) {
    AppMenuReply reply;
    if (auto path = message.find("path"); path != message.end() && path->is_array()) {
        // A path holding anything but integers is no path.
        for (const auto& index : *path) {
            auto number = integerValue(index);
            if (!number) {
                reply.path.clear();
                break;
            }
            if (reply.path.size() < 8) reply.path.push_back(*number);
        }
    }
    for (const nlohmann::json* item : objectElements(message, "items", 160))
        if (auto entry = AppMenuEntry::decode(*item)) reply.items.push_back(std::move(*entry));
    reply.tile = boundedStringField(message, "tile", 32);
    reply.app = boundedStringField(message, "app", 80).value_or("");
    reply.ok = optionalBoolField(message, "ok").value_or(true);
    reply.error = boundedStringField(message, "error", 32);
    reply.req = integerField(message, "req");
    return reply;
}

}  // namespace velkora
