#pragma once
// The System page's Wake for Network Access row: whether the network card a paired device would wake
// this computer through answers a Wake-on-LAN packet, read when the row is first shown and again on
// "Recheck". Main actor.
#include <functional>
#include <optional>
#include <vector>

#include "platform/network/WakeOnLanSetting.h"
#include "settings/SettingsPage.h"

namespace velkora {

class WakeForNetworkAccessRow {
public:
    using Reader = std::function<WakeForNetworkAccessStatus()>;
    // `read`: none reads the card of the interface this computer's wake data names. `changed`: the page
    // must be drawn again.
    explicit WakeForNetworkAccessRow(Reader read = {}, std::function<void()> changed = {});

    // The status, its note while it is not enabled, and "Recheck".
    void addRows(std::vector<SettingsRow>& rows);
    void recheck();

private:
    Reader read_;
    std::function<void()> changed_;
    std::optional<WakeForNetworkAccessStatus> status_;
};

}  // namespace velkora
