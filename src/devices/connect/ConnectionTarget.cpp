#include "devices/connect/ConnectionTarget.h"

namespace velkora {

std::optional<std::string> BrowseResult::txtValue(const std::string& key) const {
    if (!txt) return std::nullopt;
    auto it = txt->find(key);
    if (it == txt->end()) return std::nullopt;
    return it->second;
}

std::string sessionKey(const ConnectionTarget& target) {
    struct Key {
        std::string operator()(const UsbTarget& t) const { return "usb:" + t.udid.value_or("first"); }
        std::string operator()(const WifiTarget& t) const {
            return "wifi:" + (t.result.service ? t.result.service->name : std::string("unknown"));
        }
        std::string operator()(const RemoteTarget& t) const { return "remote:" + t.peerID; }
        std::string operator()(const RemoteCallbackTarget& t) const { return "remote:" + t.peerID; }
    };
    return std::visit(Key{}, target);
}

}  // namespace velkora
