#include "transport/tls/PreAuthSlots.h"

#include "foundation/Log.h"

namespace velkora {

namespace {

PendingConnectionGate::Lines pairingLines() {
    return {.refused = "pairDebug: too many unauthenticated pairing connections \u2014 closing this one",
            .evicted = "pairDebug: oldest unauthenticated pairing connection closed to make room",
            .penalised = "pairDebug: pairing connections of an address refused for 30 s (it kept its share full)"};
}

}  // namespace

PreAuthSlots::PreAuthSlots(int64_t limit, PendingConnectionGate::Lines lines, const Clock& clock,
                           PendingConnectionGate::RandomSource random)
    : limit_(limit),
      gate_(clock, {.total = size_t(limit), .perSource = size_t(limit), .penalty = std::chrono::seconds(30)},
            std::move(lines), [this](std::string line, RefusalLogThrottle::Refused what) { refusals_.log(std::move(line), what); }, std::move(random)) {}

PreAuthSlots::PreAuthSlots(int64_t limit) : PreAuthSlots(limit, pairingLines()) {}

PreAuthSlots& PreAuthSlots::pairing() {
    static PreAuthSlots slots(4);
    return slots;
}

PreAuthSlots& PreAuthSlots::connectRequests() {
    static PreAuthSlots slots(
        8, {.refused = "remote connect-request: too many unauthenticated connections \u2014 closing this one",
            .evicted = "remote connect-request: oldest unauthenticated connection closed to make room",
            .penalised = "remote connect-request: connections of an address refused for 30 s (it kept its share full)"});
    return slots;
}

std::shared_ptr<PreAuthSlots::Ticket> PreAuthSlots::admit(const std::string& source, std::function<void()> close) {
    return gate_.admit(source, std::move(close));
}

int64_t PreAuthSlots::used() const { return int64_t(gate_.pending()); }

bool OneShotRelease::fire() {
    std::function<void()> action;
    {
        std::lock_guard guard(lock_);
        action = std::move(action_);
        action_ = nullptr;
    }
    if (!action) return false;
    action();
    return true;
}

std::shared_ptr<PreAuthSlots::Ticket> admitPairingConnection(const std::string& source, std::function<void()> close,
                                                             PreAuthSlots& slots) {
    return slots.admit(source, std::move(close));
}

std::shared_ptr<OneShotRelease> admitConnectRequest(Scheduler& main, const std::string& source,
                                                    std::function<void()> cancelConnection, PreAuthSlots& slots) {
    auto ticket = slots.admit(source, cancelConnection);
    if (!ticket) {
        cancelConnection();
        return nullptr;
    }
    auto release = std::make_shared<OneShotRelease>([ticket] { ticket->release(); });
    main.schedule(kConnectRequestHandshakeDeadline,
                  [release, cancel = std::move(cancelConnection), &slots] {
                      if (!release->fire()) return;
                      slots.logRefusal("remote connect-request: handshake not completed in time \u2014 closing");
                      cancel();
                  });
    return release;
}

}  // namespace velkora
