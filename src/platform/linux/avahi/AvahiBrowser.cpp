#include "platform/linux/avahi/AvahiBrowser.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>
#include <net/if.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>

namespace velkora {
namespace {

// The TXT strings "key=value" (a key alone has an empty value); the first of a repeated key counts.
std::map<std::string, std::string> txtOf(AvahiStringList* list) {
    std::map<std::string, std::string> txt;
    for (AvahiStringList* item = list; item; item = avahi_string_list_get_next(item)) {
        char* key = nullptr;
        char* value = nullptr;
        size_t size = 0;
        if (avahi_string_list_get_pair(item, &key, &value, &size) != 0) continue;
        if (key && *key) txt.emplace(key, value ? std::string(value, size) : std::string());
        avahi_free(key);
        avahi_free(value);
    }
    return txt;
}

// The browse's client waits for avahi-daemon while it is not running (AVAHI_CLIENT_NO_FAIL) and browses
// while it runs; a client the daemon left is replaced by a new one that waits for it again.
class AvahiBrowsing final : public ServiceBrowsing {
public:
    AvahiBrowsing(std::string type, std::function<void(std::vector<BrowsedService>)> onResults,
                  std::function<void(std::string)> onFailure, std::function<void(bool)> onServiceRunning)
        : type_(std::move(type)), onResults_(std::move(onResults)), onFailure_(std::move(onFailure)),
          onServiceRunning_(std::move(onServiceRunning)) {}

    ~AvahiBrowsing() override {
        if (poll_) avahi_threaded_poll_stop(poll_);  // joins the poll thread: no callback runs after this
        if (reconnect_) avahi_threaded_poll_get(poll_)->timeout_free(reconnect_);
        dropBrowse();
        if (client_) avahi_client_free(client_);
        if (poll_) avahi_threaded_poll_free(poll_);
    }

    void start() {
        poll_ = avahi_threaded_poll_new();
        if (!poll_) return onFailure_(avahi_strerror(AVAHI_ERR_NO_MEMORY));
        if (!connect()) return;
        if (avahi_threaded_poll_start(poll_) < 0) onFailure_("avahi: the browse thread did not start");
    }

private:
    // Makes the client; its first state comes before this returns. False when none could be made (no
    // system bus, say), which ends the browse.
    bool connect() {
        int err = 0;
        client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL, &AvahiBrowsing::clientChanged, this, &err);
        if (client_) return true;
        onFailure_(std::string("avahi: ") + avahi_strerror(err));
        return false;
    }

    static void clientChanged(AvahiClient* client, AvahiClientState state, void* userdata) {
        auto* self = static_cast<AvahiBrowsing*>(userdata);
        self->client_ = client;  // the first call comes from inside avahi_client_new
        switch (state) {
            case AVAHI_CLIENT_S_REGISTERING:
            case AVAHI_CLIENT_S_RUNNING:
            case AVAHI_CLIENT_S_COLLISION: return self->browse();
            case AVAHI_CLIENT_CONNECTING: return self->serviceStopped();
            case AVAHI_CLIENT_FAILURE: break;
        }
        if (avahi_client_errno(client) != AVAHI_ERR_DISCONNECTED)
            return self->onFailure_(std::string("avahi: ") + avahi_strerror(avahi_client_errno(client)));
        // The daemon went away. A client is not freed inside its own callback: the poll makes the new one.
        self->serviceStopped();
        if (self->reconnect_) return;
        const AvahiPoll* api = avahi_threaded_poll_get(self->poll_);
        struct timeval now {};
        self->reconnect_ = api->timeout_new(api, avahi_elapse_time(&now, 0, 0), &AvahiBrowsing::reconnect, self);
    }

    static void reconnect(AvahiTimeout* timeout, void* userdata) {
        auto* self = static_cast<AvahiBrowsing*>(userdata);
        avahi_threaded_poll_get(self->poll_)->timeout_free(timeout);
        self->reconnect_ = nullptr;
        avahi_client_free(self->client_);
        self->client_ = nullptr;
        self->connect();
    }

    void browse() {
        if (browser_) return;
        browser_ = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type_.c_str(), nullptr,
                                             AvahiLookupFlags(0), &AvahiBrowsing::browsed, this);
        if (!browser_) return onFailure_(std::string("avahi: ") + avahi_strerror(avahi_client_errno(client_)));
        reportRunning(true);
    }

    // The daemon is not there: nothing it found stays listed.
    void serviceStopped() {
        const bool listed = !entries_.empty();
        dropBrowse();
        if (listed) onResults_({});
        reportRunning(false);
    }

    void dropBrowse() {
        for (auto& [key, entry] : entries_)
            if (entry.resolver) avahi_service_resolver_free(entry.resolver);
        entries_.clear();
        if (browser_) avahi_service_browser_free(browser_);
        browser_ = nullptr;
    }

    void reportRunning(bool running) {
        if (running_ == running) return;
        running_ = running;
        if (onServiceRunning_) onServiceRunning_(running);
    }

    // One instance as seen on one interface and protocol.
    using Key = std::tuple<AvahiIfIndex, AvahiProtocol, std::string, std::string, std::string>;
    struct Entry {
        BrowsedService service;
        ::AvahiServiceResolver* resolver = nullptr;
    };

    static void browsed(::AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                        const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* userdata) {
        auto* self = static_cast<AvahiBrowsing*>(userdata);
        if (event == AVAHI_BROWSER_FAILURE) {
            const int err = avahi_client_errno(self->client_);
            if (err == AVAHI_ERR_DISCONNECTED) return;  // the client's own state says the daemon went
            return self->onFailure_(std::string("avahi: ") + avahi_strerror(err));
        }
        if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE) return;
        Key key{interface, protocol, name, type, domain};
        if (event == AVAHI_BROWSER_REMOVE) {
            auto it = self->entries_.find(key);
            if (it == self->entries_.end()) return;
            if (it->second.resolver) avahi_service_resolver_free(it->second.resolver);
            self->entries_.erase(it);
            return self->publish();
        }
        Entry& entry = self->entries_[key];
        entry.service.instance = ServiceInstance{name, type, domain, interfaceName(interface)};
        if (!entry.resolver)
            entry.resolver = avahi_service_resolver_new(self->client_, interface, protocol, name, type, domain,
                                                        AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0), &AvahiBrowsing::resolved, self);
        self->publish();
    }

    // The name of the interface the daemon saw the instance on; none when it names no interface of ours.
    static std::optional<std::string> interfaceName(AvahiIfIndex interface) {
        char name[IF_NAMESIZE] = {};
        if (interface < 0 || !if_indextoname(unsigned(interface), name)) return std::nullopt;
        return std::string(name);
    }

    // A resolver stays open, so a changed TXT record is reported again.
    static void resolved(::AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiResolverEvent event,
                         const char* name, const char* type, const char* domain, const char*, const AvahiAddress*, uint16_t,
                         AvahiStringList* txt, AvahiLookupResultFlags, void* userdata) {
        auto* self = static_cast<AvahiBrowsing*>(userdata);
        if (event != AVAHI_RESOLVER_FOUND) return;
        auto it = self->entries_.find(Key{interface, protocol, name, type, domain});
        if (it == self->entries_.end()) return;
        auto record = txtOf(txt);
        if (it->second.service.txt == record) return;
        it->second.service.txt = std::move(record);
        self->publish();
    }

    // One result per instance name: the first one, in the order of the interfaces' indexes, that has its TXT
    // record read; it names the interface it was seen on.
    void publish() {
        std::map<std::tuple<std::string, std::string, std::string>, BrowsedService> byName;
        for (const auto& [key, entry] : entries_) {
            auto [it, added] = byName.emplace(std::make_tuple(std::get<2>(key), std::get<3>(key), std::get<4>(key)), entry.service);
            if (!added && !it->second.txt && entry.service.txt) it->second = entry.service;
        }
        std::vector<BrowsedService> results;
        for (auto& [name, service] : byName) results.push_back(std::move(service));
        onResults_(std::move(results));
    }

    const std::string type_;
    std::function<void(std::vector<BrowsedService>)> onResults_;
    std::function<void(std::string)> onFailure_;
    std::function<void(bool)> onServiceRunning_;
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiTimeout* reconnect_ = nullptr;  // set while a new client is to be made
    ::AvahiServiceBrowser* browser_ = nullptr;
    std::map<Key, Entry> entries_;
    std::optional<bool> running_;  // as last reported
};

}  // namespace

std::unique_ptr<ServiceBrowsing> AvahiBrowser::browse(const std::string& type,
                                                            std::function<void(std::vector<BrowsedService>)> onResults,
                                                            std::function<void(std::string)> onFailure,
                                                            std::function<void(bool)> onServiceRunning) {
    auto browsing = std::make_unique<AvahiBrowsing>(type, std::move(onResults), std::move(onFailure), std::move(onServiceRunning));
    browsing->start();
    return browsing;
}

}  // namespace velkora
