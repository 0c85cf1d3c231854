/*
 * Races a service lookup against a timer and reports whichever ends first. The resolver's answer
 * is posted to the owner's queue and goes through handle, the timer goes straight to deliver, and
 * deliver clears the stored completion before calling it, so the later of the two finds nothing to
 * call. The queued callbacks hold the object weakly: whoever made it must keep the shared pointer
 * until the outcome arrives, since dropping it ends the resolution without one.
 */
#include "transport/quic/QUICServiceResolver.h"

#include <cassert>
#include <cmath>

namespace velkora {

std::shared_ptr<QUICServiceResolver> QUICServiceResolver::make(ServiceResolver& resolver, ConnectionEndpoint service,
                                                               Scheduler& queue, Duration timeout,
                                                               std::optional<std::string> interfaceName,
                                                               Completion completion) {
    return std::make_shared<QUICServiceResolver>(resolver, std::move(service), queue, timeout,
                                                 std::move(interfaceName), std::move(completion));
}

QUICServiceResolver::QUICServiceResolver(ServiceResolver& resolver, ConnectionEndpoint service, Scheduler& queue,
                                         Duration timeout, std::optional<std::string> interfaceName,
                                         Completion completion)
    : resolver_(resolver),
      service_(std::move(service)),
      queue_(queue),
      timeout_(timeout),
      interface_(std::move(interfaceName)),
      completion_(std::move(completion)) {}

QUICServiceResolver::~QUICServiceResolver() {
    if (timer_) timer_->cancel();
}

void QUICServiceResolver::start() {
    assert(queue_.isCurrent());
    std::weak_ptr<QUICServiceResolver> weak = weak_from_this();
    Scheduler* queue = &queue_;
    if (const auto* s = service_.asService()) {
        ServiceInstance instance{s->name, s->type, s->domain, s->interfaceName};
        resolution_ = resolver_.resolve(instance, [weak, queue](ServiceResolution result) {
            queue->post([weak, result = std::move(result)]() mutable {
                if (auto self = weak.lock()) self->handle(std::move(result));
            });
        });
    } else {
        // Posted rather than called directly, so this failure takes the same route to the
        // completion as a resolver's answer.
        queue_.post([weak] {
            if (auto self = weak.lock()) self->handle(NoAddress{});
        });
    }
    timer_ = queue_.schedule(timeout_, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // Rounded down for the message only: a timeout of 2.5 seconds reads as "2s", one of 0.4
        // seconds as "0s".
        auto whole = int64_t(std::floor(seconds(self->timeout_)));
        self->deliver(Failed{QUICFailureClass::reachability, std::nullopt,
                             "QUIC service not resolved within " + std::to_string(whole) + "s"});
    });
}

void QUICServiceResolver::cancel() {
    assert(queue_.isCurrent());
    // An answer or timer callback already queued can still run after this; the empty completion is
    // what makes deliver drop it.
    completion_ = nullptr;
    if (timer_) timer_->cancel();
    resolution_.reset();
}

void QUICServiceResolver::handle(ServiceResolution result) {
    if (auto* resolved = std::get_if<ResolvedAddress>(&result)) {
        if (auto address = IPAddress::parse(resolved->address)) {
            // A link-local IPv6 address can't be dialled without its interface, so the one from
            // the answer fills the gap; a scope already written in the address wins.
            if (address->family == IPAddress::Family::v6 && address->isLinkLocal() && !address->interfaceName)
                address->interfaceName = resolved->interfaceName;
            return deliver(Resolved{ConnectionEndpoint::address(*address, resolved->port), interface_});
        }
    } else if (auto* error = std::get_if<NetworkError>(&result)) {
        return deliver(Failed{classifyQUICError(*error), *error, "QUIC service resolution failed"});
    }
    // Reached for an answer without an address and also for address text that does not parse.
    deliver(Failed{QUICFailureClass::reachability, std::nullopt, "QUIC service resolved to no address"});
}

void QUICServiceResolver::deliver(Outcome outcome) {
    if (!completion_) return;
    // Copied first because cancel empties the member.
    Completion completion = completion_;
    cancel();
    completion(std::move(outcome));
}

}  // namespace velkora
