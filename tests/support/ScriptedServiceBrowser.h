#pragma once
// A service browser whose results, failures and discovery-service states the test hands over, per service
// type, on the test's thread; it remembers the types it was asked to browse, in order.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/discovery/ServiceBrowser.h"

namespace velkora::testing {

class ScriptedServiceBrowser final : public ServiceBrowser {
public:
    std::vector<std::string> types;
    std::map<std::string, std::function<void(std::vector<BrowsedService>)>> results;
    std::map<std::string, std::function<void(std::string)>> failures;
    std::map<std::string, std::function<void(bool)>> serviceRunning;

    std::unique_ptr<ServiceBrowsing> browse(const std::string& type, std::function<void(std::vector<BrowsedService>)> onResults,
                                            std::function<void(std::string)> onFailure,
                                            std::function<void(bool)> onServiceRunning) override {
        types.push_back(type);
        results[type] = std::move(onResults);
        failures[type] = std::move(onFailure);
        serviceRunning[type] = std::move(onServiceRunning);
        return std::make_unique<ServiceBrowsing>();
    }
};

}  // namespace velkora::testing
