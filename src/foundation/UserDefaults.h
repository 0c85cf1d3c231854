#pragma once
// The user defaults: one JSON object of settings. Nothing is registered: every reader passes its own
// fallback, and a value of the wrong kind reads as absent. Whoever listens is told the key of every set
// and removal, on the thread that made it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"

namespace velkora {

class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // The raw value, or nothing when absent.
    virtual std::optional<nlohmann::json> value(const std::string& key) const = 0;
    virtual void set(const std::string& key, const nlohmann::json& value) = 0;
    virtual void remove(const std::string& key) = 0;
    virtual std::vector<std::string> keys() const = 0;
    // Takes `key` again from where the values are kept, so that a value another process stored there
    // is seen. A store that only lives in memory has nothing to take.
    virtual void synchronize(const std::string& key) { (void)key; }

    bool contains(const std::string& key) const;
    bool boolean(const std::string& key, bool fallback) const;
    int64_t integer(const std::string& key, int64_t fallback) const;
    double number(const std::string& key, double fallback) const;
    std::string string(const std::string& key, const std::string& fallback) const;
    std::optional<std::string> optionalString(const std::string& key) const;

    void setBool(const std::string& key, bool value);
    void setInteger(const std::string& key, int64_t value);
    void setNumber(const std::string& key, double value);
    void setString(const std::string& key, const std::string& value);

    // `changed` hears each changed key until the returned handle is dropped (the handle may outlive the
    // store). It runs outside the store's lock and may read the store.
    std::shared_ptr<void> listenForChanges(std::function<void(const std::string& key)> changed);

protected:
    // A store calls this after each set or removal, once its own lock is released.
    void tellChanged(const std::string& key) const;

private:
    struct Hearers {
        std::mutex mutex;
        uint64_t next = 1;
        std::map<uint64_t, std::shared_ptr<std::function<void(const std::string&)>>> byID;
    };
    std::shared_ptr<Hearers> hearers_ = std::make_shared<Hearers>();
};

// The program's store: $XDG_CONFIG_HOME/Velkora/defaults.json, rewritten atomically on every change.
// Thread-safe. A file that cannot be parsed is kept aside as defaults.json.corrupt and the store starts
// empty, so one bad byte does not lose later settings.
class JsonDefaultsStore final : public UserDefaults {
public:
    // A file nested deeper than this reads as unparseable: every reading of a value copies it and every
    // change writes the whole file, both walking each level, and a value nested a million deep would
    // overflow the stack there. The values the program stores nest a few levels; a saved layout's split
    // tree, the deepest, stays far below. The file's object is one level.
    static constexpr int kMaxFileDepth = 256;

    explicit JsonDefaultsStore(std::filesystem::path file);
    ~JsonDefaultsStore() override;
    static JsonDefaultsStore& standard();  // the store of the program

    std::optional<nlohmann::json> value(const std::string& key) const override;
    void set(const std::string& key, const nlohmann::json& value) override;
    void remove(const std::string& key) override;
    std::vector<std::string> keys() const override;
    // Reads the file again for `key` (an unreadable file changes nothing).
    void synchronize(const std::string& key) override;
    const std::filesystem::path& file() const { return file_; }

private:
    void persistLocked();
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::unique_ptr<nlohmann::json> values_;
};

// A value kept as JSON text inside the defaults (the form some values had before they were kept as
// objects), read with the file's own nesting bound, one level in as the value is: text that is not JSON,
// or nests deeper, reads as a discarded value, which every reader takes as nothing stored.
nlohmann::json storedJSONText(std::string_view text);

}  // namespace velkora
