#pragma once
// Browsing the local link for the instances of one service type (DNS-SD over multicast DNS), each with
// its TXT record. The browse lasts as long as its handle.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/discovery/ServiceResolver.h"

namespace velkora {

struct BrowsedService {
    // One entry per instance name, with the interface it was seen on (the first of them when on several;
    // none when the system names none).
    ServiceInstance instance;
    std::optional<std::map<std::string, std::string>> txt;  // none until the instance's record was read
    bool operator==(const BrowsedService&) const = default;
};

class ServiceBrowsing {
public:
    virtual ~ServiceBrowsing() = default;
};

class ServiceBrowser {
public:
    virtual ~ServiceBrowser() = default;
    // Starts browsing `type` in the default domain. `onResults` receives the whole current list after
    // every change, `onFailure` a description when the browse cannot run, `onServiceRunning` whether the
    // system's discovery service that browses for this program is running: false (after an empty list)
    // while it is not, and the browse waits for it; true once it runs and the browse is under way. Each
    // on the backend's thread, `onServiceRunning` only when it changes, none after the handle is destroyed.
    virtual std::unique_ptr<ServiceBrowsing> browse(const std::string& type,
                                                    std::function<void(std::vector<BrowsedService>)> onResults,
                                                    std::function<void(std::string)> onFailure,
                                                    std::function<void(bool)> onServiceRunning) = 0;
};

}  // namespace velkora
