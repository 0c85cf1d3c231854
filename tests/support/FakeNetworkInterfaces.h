#pragma once
// This machine's network facts as a test sets them: interface addresses, interface types, cable
// interfaces, default gateways; and a metered-status reader with a fixed answer.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/network/MeteredStatus.h"
#include "platform/network/NetworkInterfaces.h"

namespace velkora::testing {

class FakeInterfaces final : public NetworkInterfaces {
public:
    std::vector<InterfaceAddressEntry> entries;
    std::map<std::string, InterfaceType> types;
    std::set<std::string> cables;
    std::vector<InterfaceAddressEntry> addresses() const override { return entries; }
    InterfaceType type(const std::string& name) const override {
        auto it = types.find(name);
        return it == types.end() ? InterfaceType::other : it->second;
    }
    bool isHostToHostCable(const std::string& name) const override { return cables.count(name) > 0; }
    std::optional<std::string> nameOfIndex(unsigned) const override { return std::nullopt; }
    std::map<std::string, std::vector<std::string>> gateways;
    std::vector<std::string> defaultGateways(const std::string& name) const override {
        auto it = gateways.find(name);
        return it == gateways.end() ? std::vector<std::string>{} : it->second;
    }
    // The address the routes send from, by the remote address they lead to.
    std::map<std::string, SourceAddress> sources;
    std::optional<SourceAddress> sourceAddressToward(const std::string& remote, unsigned) const override {
        auto it = sources.find(remote);
        if (it == sources.end()) return std::nullopt;
        return it->second;
    }
};

class FixedMetered final : public MeteredStatusReader {
public:
    MeteredState answer = MeteredState::no;
    MeteredState metered() override { return answer; }
};

}  // namespace velkora::testing
