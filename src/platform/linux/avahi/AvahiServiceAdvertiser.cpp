/*
 * Announces a service through the Avahi daemon and keeps it announced across daemon restarts, name
 * collisions and later changes. Creating a registration sets up the loop, then the client, then
 * the thread; from there the client's states drive the work: RUNNING publishes the service, a host
 * name in flux empties the entry group, and a lost daemon drops it. The requested record stays in
 * ad_, while name_ holds the name in use, which a collision may change. Avahi errors reach the
 * caller through onFailure, not through a return value.
 */
#include "platform/linux/avahi/AvahiServiceAdvertiser.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <string>

namespace velkora {
namespace {

// One announcement: its own Avahi client on a threaded poll. Every callback runs on the poll thread;
// `replace` takes the poll's lock; the destructor stops that thread before it frees anything.
class AvahiRegistration final : public ServiceRegistration {
public:
    AvahiRegistration(ServiceAdvertisement advertisement, std::function<void(std::string)> onFailure)
        : ad_(std::move(advertisement)), name_(ad_.name), onFailure_(std::move(onFailure)) {}

    // The stop joins the poll thread, so this must not run on that thread, for instance from
    // inside onFailure. The group goes before the client because freeing a client frees its groups
    // too, and the poll goes last because the client still has its watches on it.
    ~AvahiRegistration() override {
        if (poll_) avahi_threaded_poll_stop(poll_);
        if (group_) avahi_entry_group_free(group_);
        if (client_) avahi_client_free(client_);
        if (poll_) avahi_threaded_poll_free(poll_);
    }

    // The thread starts last, so a callback made inside avahi_client_new runs on the caller's
    // thread with nothing to race against. A failure leaves the object valid but unannounced.
    void start() {
        poll_ = avahi_threaded_poll_new();
        if (!poll_) return fail("avahi: cannot create its event loop");
        int error = 0;
        // NO_FAIL: keep trying while the daemon is absent and announce again when it comes back.
        client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL,
                                   &AvahiRegistration::onClientState, this, &error);
        if (!client_) return fail(std::string("avahi: ") + avahi_strerror(error));
        if (avahi_threaded_poll_start(poll_) < 0) fail("avahi: cannot start its event loop");
    }

    // Must be called from outside the poll thread, since Avahi's lock cannot be taken there.
    void replace(std::string name, std::vector<std::pair<std::string, std::string>> txt) override {
        if (!poll_) return;
        avahi_threaded_poll_lock(poll_);
        // Compared with the requested name, not the one in use. If "Desk" was published as "Desk
        // #2", replacing with "Desk" only updates the TXT record of "Desk #2"; a different name
        // starts again from that name.
        const bool sameName = name == ad_.name;
        ad_.txt = std::move(txt);
        if (!sameName) {
            ad_.name = std::move(name);
            name_ = ad_.name;
        }
        if (group_ && !avahi_entry_group_is_empty(group_)) {
            if (sameName) updateTxt();
            else {
                avahi_entry_group_reset(group_);
                addService();
            }
        }
        // Without a published group the next publication takes the new record.
        avahi_threaded_poll_unlock(poll_);
    }

private:
    // Runs onFailure_ on whichever thread found the error: the poll thread, or the caller's in
    // start and replace. In replace the poll's lock is still held at that point.
    void fail(const std::string& text) {
        if (onFailure_) onFailure_(text);
    }

    static void onClientState(AvahiClient* client, AvahiClientState state, void* user) {
        auto* self = static_cast<AvahiRegistration*>(user);
        self->client_ = client;  // the first callback can come before avahi_client_new returns
        switch (state) {
            // Comes again after each reconnection or host name change, and publish then fills the
            // emptied or new group.
            case AVAHI_CLIENT_S_RUNNING: self->publish(); break;
            case AVAHI_CLIENT_S_COLLISION:
            case AVAHI_CLIENT_S_REGISTERING:
                // The services depend on the host name, which is not settled in these states. The
                // emptied group is kept, so the next RUNNING adds the service to it again.
                if (self->group_) avahi_entry_group_reset(self->group_);
                break;
            case AVAHI_CLIENT_FAILURE:
                if (avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED) {
                    // The daemon went away: what we registered died with it; NO_FAIL reconnects.
                    if (self->group_) avahi_entry_group_free(self->group_);
                    // Makes publish create a new group on the reconnected client instead of using
                    // the freed one.
                    self->group_ = nullptr;
                } else {
                    self->fail(std::string("avahi: ") + avahi_strerror(avahi_client_errno(client)));
                }
                break;
            case AVAHI_CLIENT_CONNECTING: break;
        }
    }

    static void onGroupState(AvahiEntryGroup* group, AvahiEntryGroupState state, void* user) {
        auto* self = static_cast<AvahiRegistration*>(user);
        // Another host on the network holds the name. This arrives after a successful commit,
        // unlike the local collision that addService gets as a return value.
        if (state == AVAHI_ENTRY_GROUP_COLLISION) {
            self->takeAlternativeName();
            avahi_entry_group_reset(group);
            self->addService();
        } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
            self->fail(std::string("avahi: ") + avahi_strerror(avahi_client_errno(self->client_)));
        }
    }

    // Changes only name_, so ad_.name still tells replace what was asked for. Repeated calls move
    // on from the last try: "Desk", "Desk #2", "Desk #3".
    void takeAlternativeName() {
        char* alternative = avahi_alternative_service_name(name_.c_str());
        name_ = alternative;
        avahi_free(alternative);
    }

    void publish() {
        if (!group_) group_ = avahi_entry_group_new(client_, &AvahiRegistration::onGroupState, this);
        if (!group_) return fail(std::string("avahi: ") + avahi_strerror(avahi_client_errno(client_)));
        // A group that already has entries is left alone, as adding the same service twice would
        // collide with itself.
        if (avahi_entry_group_is_empty(group_)) addService();
    }

    // The TXT record in the given order (avahi_string_list_add_pair prepends, so it adds in reverse).
    AvahiStringList* txtList() const {
        AvahiStringList* txt = nullptr;
        for (auto it = ad_.txt.rbegin(); it != ad_.txt.rend(); ++it)
            txt = avahi_string_list_add_pair(txt, it->first.c_str(), it->second.c_str());
        return txt;
    }

    // Changes the record in place, without a reset or a new commit. Name, type and domain must
    // match the published entry, hence name_ and not ad_.name.
    void updateTxt() {
        AvahiStringList* txt = txtList();
        int rv = avahi_entry_group_update_service_txt_strlst(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                             AvahiPublishFlags(0), name_.c_str(), ad_.type.c_str(),
                                                             ad_.domain.empty() ? nullptr : ad_.domain.c_str(), txt);
        avahi_string_list_free(txt);
        if (rv < 0) fail(std::string("avahi: ") + avahi_strerror(rv));
    }

    void addService() {
        // Each local collision costs one attempt and moves to the next name; the limit keeps the
        // loop from running forever. The TXT list is built anew each time because it is freed
        // right after the call.
        for (int attempt = 0; attempt < 16; ++attempt) {
            AvahiStringList* txt = txtList();
            int rv = avahi_entry_group_add_service_strlst(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                          AvahiPublishFlags(0), name_.c_str(), ad_.type.c_str(),
                                                          ad_.domain.empty() ? nullptr : ad_.domain.c_str(),
                                                          nullptr, ad_.port, txt);
            avahi_string_list_free(txt);
            if (rv == AVAHI_ERR_COLLISION) {
                takeAlternativeName();
                continue;
            }
            if (rv < 0) return fail(std::string("avahi: ") + avahi_strerror(rv));
            // Nothing is announced until the group is committed.
            if ((rv = avahi_entry_group_commit(group_)) < 0) fail(std::string("avahi: ") + avahi_strerror(rv));
            return;
        }
        fail("avahi: no free service name");
    }

    ServiceAdvertisement ad_;
    std::string name_;
    std::function<void(std::string)> onFailure_;
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
};

class AvahiServiceAdvertiser final : public ServiceAdvertiser {
public:
    // Returns a registration even when starting failed; the caller learns of that through
    // onFailure, which may run before this returns.
    std::unique_ptr<ServiceRegistration> advertise(ServiceAdvertisement advertisement,
                                                   std::function<void(std::string)> onFailure) override {
        auto registration = std::make_unique<AvahiRegistration>(std::move(advertisement), std::move(onFailure));
        registration->start();
        return registration;
    }
};

}  // namespace

std::shared_ptr<ServiceAdvertiser> makeAvahiServiceAdvertiser() { return std::make_shared<AvahiServiceAdvertiser>(); }

}  // namespace velkora
