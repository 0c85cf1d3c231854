#include "foundation/UserDefaults.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "foundation/DepthBoundedJSON.h"
#include "foundation/Paths.h"

namespace velkora {

using nlohmann::json;

bool UserDefaults::contains(const std::string& key) const { return value(key).has_value(); }

bool UserDefaults::boolean(const std::string& key, bool fallback) const {
    auto v = value(key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

int64_t UserDefaults::integer(const std::string& key, int64_t fallback) const {
    auto v = value(key);
    if (v && v->is_number_integer()) return v->get<int64_t>();
    return fallback;
}

double UserDefaults::number(const std::string& key, double fallback) const {
    auto v = value(key);
    return v && v->is_number() ? v->get<double>() : fallback;
}

std::string UserDefaults::string(const std::string& key, const std::string& fallback) const {
    return optionalString(key).value_or(fallback);
}

std::optional<std::string> UserDefaults::optionalString(const std::string& key) const {
    auto v = value(key);
    if (v && v->is_string()) return v->get<std::string>();
    return std::nullopt;
}

std::shared_ptr<void> UserDefaults::listenForChanges(std::function<void(const std::string& key)> changed) {
    uint64_t id = 0;
    {
        std::lock_guard guard(hearers_->mutex);
        id = hearers_->next++;
        hearers_->byID[id] = std::make_shared<std::function<void(const std::string&)>>(std::move(changed));
    }
    // The handle owns nothing; dropping it takes the hearer off the list of a store that still exists.
    return std::shared_ptr<void>(nullptr, [weak = std::weak_ptr<Hearers>(hearers_), id](void*) {
        if (auto hearers = weak.lock()) {
            std::lock_guard guard(hearers->mutex);
            hearers->byID.erase(id);
        }
    });
}

void UserDefaults::tellChanged(const std::string& key) const {
    std::vector<std::shared_ptr<std::function<void(const std::string&)>>> told;
    {
        std::lock_guard guard(hearers_->mutex);
        for (const auto& [id, hearer] : hearers_->byID) told.push_back(hearer);
    }
    for (const auto& hearer : told) (*hearer)(key);
}

void UserDefaults::setBool(const std::string& key, bool v) { set(key, json(v)); }
void UserDefaults::setInteger(const std::string& key, int64_t v) { set(key, json(v)); }
void UserDefaults::setNumber(const std::string& key, double v) { set(key, json(v)); }
void UserDefaults::setString(const std::string& key, const std::string& v) { set(key, json(v)); }

JsonDefaultsStore::JsonDefaultsStore(std::filesystem::path file)
    : file_(std::move(file)), values_(std::make_unique<json>(json::object())) {
    auto read = paths::readPrivateFile(file_);
    if (!read.ok()) {
        std::fprintf(stderr, "Velkora defaults: %s\n", read.error().message.c_str());
        return;
    }
    if (!read.value()) return;
    auto parsed = parseDepthBoundedJSON(*read.value(), kMaxFileDepth);
    if (parsed && parsed->is_object()) {
        *values_ = std::move(*parsed);
    } else {
        std::error_code ec;
        std::filesystem::rename(file_, file_.string() + ".corrupt", ec);
        std::fprintf(stderr, "Velkora defaults: %s could not be read; kept as %s.corrupt\n", file_.c_str(),
                     file_.c_str());
    }
}

JsonDefaultsStore::~JsonDefaultsStore() = default;

JsonDefaultsStore& JsonDefaultsStore::standard() {
    static JsonDefaultsStore* store = new JsonDefaultsStore(paths::appConfigDir() / "defaults.json");
    return *store;
}

std::optional<json> JsonDefaultsStore::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_->find(key);
    if (it == values_->end()) return std::nullopt;
    return *it;
}

void JsonDefaultsStore::set(const std::string& key, const json& value) {
    {
        std::lock_guard lock(mutex_);
        (*values_)[key] = value;
        persistLocked();
    }
    tellChanged(key);
}

void JsonDefaultsStore::remove(const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        if (values_->erase(key) == 0) return;
        persistLocked();
    }
    tellChanged(key);
}

std::vector<std::string> JsonDefaultsStore::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (auto& [k, v] : values_->items()) out.push_back(k);
    return out;
}

void JsonDefaultsStore::synchronize(const std::string& key) {
    auto read = paths::readPrivateFile(file_);
    if (!read.ok()) return;
    std::lock_guard lock(mutex_);
    if (!read.value()) {
        values_->erase(key);
        return;
    }
    const auto parsed = parseDepthBoundedJSON(*read.value(), kMaxFileDepth);
    if (!parsed || !parsed->is_object()) return;
    if (const auto it = parsed->find(key); it != parsed->end()) (*values_)[key] = *it;
    else values_->erase(key);
}

void JsonDefaultsStore::persistLocked() {
    auto dir = paths::ensurePrivateDirectory(file_.parent_path());
    Status written = dir.ok() ? paths::writeFileAtomically(file_, values_->dump(2)) : dir;
    if (!written.ok()) std::fprintf(stderr, "Velkora defaults: %s\n", written.error().message.c_str());
}

nlohmann::json storedJSONText(std::string_view text) {
    auto parsed = parseDepthBoundedJSON(text, JsonDefaultsStore::kMaxFileDepth - 1);
    if (!parsed) return json(json::value_t::discarded);
    return std::move(*parsed);
}

}  // namespace velkora
