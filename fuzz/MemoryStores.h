#pragma once
// A keychain and user defaults held in memory, for fuzz targets that must not write the program's files.
// Both copy as plain values, so a target can set up a store once and start each run from a copy.
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pairing/identity/KeychainStore.h"
#include "foundation/UserDefaults.h"

namespace velkora::fuzzing {

class MemoryKeychain final : public KeychainStore {
public:
    Result<std::optional<std::string>> read(const std::string& service, const std::string& account) const override {
        auto it = items_.find({service, account});
        if (it == items_.end()) return std::optional<std::string>();
        return std::optional<std::string>(it->second);
    }
    Status write(const std::string& service, const std::string& account, const std::string& data) override {
        items_[{service, account}] = data;
        return {};
    }
    Status remove(const std::string& service, const std::string& account) override {
        items_.erase({service, account});
        return {};
    }
    Result<std::vector<std::string>> accounts(const std::string& service) const override {
        std::vector<std::string> out;
        for (const auto& [key, value] : items_)
            if (key.first == service) out.push_back(key.second);
        return out;
    }

private:
    std::map<std::pair<std::string, std::string>, std::string> items_;
};

class MemoryDefaults final : public UserDefaults {
public:
    std::optional<nlohmann::json> value(const std::string& key) const override {
        auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        return *it;
    }
    void set(const std::string& key, const nlohmann::json& value) override { values_[key] = value; }
    void remove(const std::string& key) override { values_.erase(key); }
    std::vector<std::string> keys() const override {
        std::vector<std::string> out;
        for (auto& [k, v] : values_.items()) out.push_back(k);
        return out;
    }

private:
    nlohmann::json values_ = nlohmann::json::object();
};

}  // namespace velkora::fuzzing
