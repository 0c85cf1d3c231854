#pragma once
// Browsing through avahi-daemon (libavahi-client): each browse runs its own client on an Avahi threaded
// poll, resolves every instance it sees for its TXT record, and stops its thread when the handle goes.
// While the daemon is not running the browse waits for it, and browses again once it is back.
#include "platform/discovery/ServiceBrowser.h"

namespace velkora {

class AvahiBrowser final : public ServiceBrowser {
public:
    std::unique_ptr<ServiceBrowsing> browse(const std::string& type, std::function<void(std::vector<BrowsedService>)> onResults,
                                            std::function<void(std::string)> onFailure,
                                            std::function<void(bool)> onServiceRunning) override;
};

}  // namespace velkora
