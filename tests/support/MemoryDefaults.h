/*
 * Keeps settings as members of one JSON object under a mutex; reads return copies, and writes
 * report the changed key through tellChanged.
 */
#pragma once
// User defaults held in memory, for tests that must not write a file.
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "foundation/UserDefaults.h"

namespace velkora::testing {

class MemoryDefaults final : public UserDefaults {
public:
    std::optional<nlohmann::json> value(const std::string& key) const override {
        std::lock_guard lock(mutex_);
        auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        return *it;
    }
    void set(const std::string& key, const nlohmann::json& value) override {
        {
            std::lock_guard lock(mutex_);
            values_[key] = value;
        }
        // Called after the lock is released, because mutex_ is not recursive and a listener run
        // from here could not read the value back. Setting an equal value is reported too.
        tellChanged(key);
    }
    void remove(const std::string& key) override {
        {
            std::lock_guard lock(mutex_);
            // Removing an absent key changes nothing, so nothing is reported.
            if (values_.erase(key) == 0) return;
        }
        tellChanged(key);
    }
    std::vector<std::string> keys() const override {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (auto& [k, v] : values_.items()) out.push_back(k);
        return out;
    }

private:
    mutable std::mutex mutex_;
    // Starts as an empty object because erasing by key throws on a null JSON value.
    nlohmann::json values_ = nlohmann::json::object();
};

}  // namespace velkora::testing
