/*
 * Resolves one service instance to an address and port and reports the outcome at most once.
 * start() builds the poll, client and resolver and starts the thread last; callback() then runs on
 * that thread and passes its answer to finish(). Setup failures take the same way on the caller's
 * thread, so the done function can run before resolve() has returned the handle. Destroying the
 * handle first drops an outcome not yet delivered.
 */
#include "platform/linux/avahi/AvahiResolver.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#include <net/if.h>

#include <atomic>
#include <mutex>

namespace velkora {
namespace {

class AvahiResolution final : public ServiceResolutionHandle {
public:
    explicit AvahiResolution(std::function<void(ServiceResolution)> done) : done_(std::move(done)) {}

    // The thread is stopped first, then objects go in reverse order of making, as freeing a client
    // also frees its resolvers. Avahi requires the stop to come from outside the poll thread, so
    // the handle must not be destroyed inside a done call made there.
    ~AvahiResolution() override {
        if (poll_) avahi_threaded_poll_stop(poll_);  // joins the poll thread: no callback runs after this
        if (resolver_) avahi_service_resolver_free(resolver_);
        if (client_) avahi_client_free(client_);
        if (poll_) avahi_threaded_poll_free(poll_);
    }

    void start(const ServiceInstance& instance) {
        poll_ = avahi_threaded_poll_new();
        if (!poll_) return finish(error(AVAHI_ERR_NO_MEMORY));
        int err = 0;
        // Without the no-fail flag this fails when the daemon is not running, so the caller gets
        // an error instead of a wait.
        client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0), nullptr, nullptr, &err);
        if (!client_) return finish(error(err));
        AvahiIfIndex index = AVAHI_IF_UNSPEC;
        if (instance.interfaceName) {
            unsigned i = if_nametoindex(instance.interfaceName->c_str());
            // if_nametoindex returns 0 for an unknown name. An instance without an interface name
            // skips this and is looked up on all interfaces.
            if (i == 0) return finish(error(AVAHI_ERR_INVALID_INTERFACE));
            index = AvahiIfIndex(i);
        }
        resolver_ = avahi_service_resolver_new(client_, index, AVAHI_PROTO_UNSPEC, instance.name.c_str(),
                                               instance.type.c_str(), instance.domain.c_str(), AVAHI_PROTO_UNSPEC,
                                               AvahiLookupFlags(0), &AvahiResolution::callback, this);
        if (!resolver_) return finish(error(avahi_client_errno(client_)));
        // Started last, so the objects above are set up without taking the poll's lock.
        if (avahi_threaded_poll_start(poll_) < 0) finish(error(AVAHI_ERR_FAILURE));
    }

private:
    static NetworkError error(int code) {
        return NetworkError{NetworkError::Domain::dns, code, std::string("avahi: ") + avahi_strerror(code)};
    }

    static void callback(::AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
                         const char*, const char*, const char*, const char*, const AvahiAddress* address,
                         uint16_t port, AvahiStringList*, AvahiLookupResultFlags, void* userdata) {
        auto* self = static_cast<AvahiResolution*>(userdata);
        if (event != AVAHI_RESOLVER_FOUND) return self->finish(error(avahi_client_errno(self->client_)));
        if (!address) return self->finish(NoAddress{});
        char text[AVAHI_ADDRESS_STR_MAX] = {};
        avahi_address_snprint(text, sizeof text, address);
        ResolvedAddress resolved{text, port, std::nullopt};
        char name[IF_NAMESIZE] = {};
        // The printed address carries no interface, yet a link-local IPv6 address is usable only
        // together with one. The name stays empty if the index has none.
        if (interface >= 0 && if_indextoname(unsigned(interface), name)) resolved.interfaceName = name;
        self->finish(std::move(resolved));
    }

    // The resolver stays open and can report again, so the function is taken out under the mutex
    // and later outcomes find nothing to call. It is called after the mutex is released, so it
    // does not run with the lock held.
    void finish(ServiceResolution outcome) {
        std::function<void(ServiceResolution)> done;
        {
            std::lock_guard lock(mutex_);
            done = std::move(done_);
            // A moved-from std::function has an unspecified value; clearing it makes the test
            // below reliable.
            done_ = nullptr;
        }
        if (done) done(std::move(outcome));
    }

    std::mutex mutex_;
    std::function<void(ServiceResolution)> done_;
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    ::AvahiServiceResolver* resolver_ = nullptr;
};

}  // namespace

std::unique_ptr<ServiceResolutionHandle> AvahiResolver::resolve(const ServiceInstance& instance,
                                                                       std::function<void(ServiceResolution)> done) {
    auto resolution = std::make_unique<AvahiResolution>(std::move(done));
    resolution->start(instance);
    return resolution;
}

ServiceResolver& systemServiceResolver() {
    // Made on the first call, which C++ keeps thread-safe, and shared by all callers; each
    // resolution keeps its state in its own handle.
    static AvahiResolver resolver;
    return resolver;
}

}  // namespace velkora
