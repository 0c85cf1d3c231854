// A whole pairing between this computer (answering) and a device (dialling), both flows real, over an
// in-memory connection pair whose traffic the input edits. The input is a sequence of edits, each aimed
// at one message (its place on the wire and its direction): flip bits of one byte, drop the message, cut
// it short, close the connection in its place, or put a whole envelope of the input's own in its place
// (its JSON text, sent with the right length in front, so that every state's decoding is reached with
// well-framed messages). Whatever the edits: each flow ends exactly once, the run leaves nothing queued,
// and when both owners were shown the same code, a side that pinned a key pinned the other side's own key.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../MemoryStores.h"
#include "../PrivateFolders.h"
#include "pairing/protocol/PairingFlow.h"
#include "pairing/protocol/PairingPromptModel.h"
#include "pairing/trust/TrustStore.h"
#include "support/ManualScheduler.h"

using namespace velkora;
using fuzzing::MemoryDefaults;
using fuzzing::MemoryKeychain;
using testing::ManualScheduler;

namespace {

struct Edit {
    enum class Op : uint8_t { flip, drop, cut, close, replace };
    bool towardResponder = true;
    size_t message = 0;  // counted per direction from 0
    Op op = Op::flip;
    uint8_t where = 0;
    uint8_t value = 0;
    std::string_view envelope;  // for `replace`: the JSON text sent instead, in the input
};

// The edits of each message, in the input's order: sixteen messages toward the computer, then sixteen
// toward the device. A send looks only at its own message's edits. Edits that can no longer change what
// happens to their message are not kept: all after a close (the connection ends in its place), and all
// but a close after a drop (nothing of it is delivered), so an input of a million such edits costs a
// pass over its bytes and no more.
using Edits = std::array<std::vector<Edit>, 32>;

size_t editSlot(bool towardResponder, size_t message) { return (towardResponder ? 0 : 16) + message; }

// Each edit: a byte naming the message (high bit: toward the device; low four bits: its index), a byte
// naming the operation, then two bytes (where, value) for flip and cut, or for replace a two-byte length
// and that many bytes of envelope text.
Edits readEdits(const uint8_t* data, size_t size) {
    Edits edits;
    std::array<bool, 32> dropped{}, closed{};
    size_t i = 0;
    while (i + 2 <= size) {
        Edit e;
        e.towardResponder = (data[i] & 0x80) == 0;
        e.message = data[i] & 0x0f;
        e.op = Edit::Op(data[i + 1] % 5);
        i += 2;
        if (e.op == Edit::Op::flip || e.op == Edit::Op::cut) {
            if (i + 2 > size) break;
            e.where = data[i];
            e.value = data[i + 1];
            i += 2;
        } else if (e.op == Edit::Op::replace) {
            if (i + 2 > size) break;
            const size_t length = std::min<size_t>(size_t(data[i]) << 8 | data[i + 1], size - i - 2);
            e.envelope = std::string_view(reinterpret_cast<const char*>(data + i + 2), length);
            i += 2 + length;
        }
        const size_t slot = editSlot(e.towardResponder, e.message);
        if (closed[slot] || (dropped[slot] && e.op != Edit::Op::close)) continue;
        dropped[slot] = dropped[slot] || e.op == Edit::Op::drop;
        closed[slot] = e.op == Edit::Op::close;
        edits[slot].push_back(e);
    }
    return edits;
}

// One end of the pair. Completions run as jobs of the shared scheduler, never inside the call.
class PipeEnd final : public PairingConnection, public std::enable_shared_from_this<PipeEnd> {
public:
    PipeEnd(ManualScheduler& scheduler, const Edits& edits, bool sendsTowardResponder, bool& tampered)
        : scheduler_(scheduler), edits_(edits), towardResponder_(sendsTowardResponder), tampered_(tampered) {}

    std::weak_ptr<PipeEnd> peer;

    void setStateHandler(StateHandler handler) override { handler_ = std::move(handler); }
    void start() override { report(State::ready); }
    void cancel() override {
        if (closed_) return;
        closed_ = true;
        report(State::cancelled);
        pump();
        if (auto other = peer.lock()) other->peerClosed();
    }
    void send(std::string bytes, SendCompletion completion) override {
        if (closed_) {
            scheduler_.post([completion] { completion(Error{"connection closed"}); });
            return;
        }
        const size_t index = sent_++;
        bool deliver = true, closeHere = false;
        static const std::vector<Edit> none;
        for (const auto& e : index < 16 ? edits_[editSlot(towardResponder_, index)] : none) {
            if (bytes.empty()) continue;
            switch (e.op) {
                case Edit::Op::flip:
                    if (e.value == 0) break;
                    bytes[e.where % bytes.size()] = char(uint8_t(bytes[e.where % bytes.size()]) ^ e.value);
                    tampered_ = true;
                    break;
                case Edit::Op::drop: deliver = false, tampered_ = true; break;
                case Edit::Op::cut:
                    if (e.where % bytes.size() == 0) break;
                    bytes.resize(e.where % bytes.size());
                    tampered_ = true;
                    break;
                case Edit::Op::close: closeHere = true, tampered_ = true; break;
                case Edit::Op::replace: {
                    const uint32_t n = uint32_t(e.envelope.size());
                    bytes = std::string{char(n >> 24), char(n >> 16 & 0xff), char(n >> 8 & 0xff), char(n & 0xff)} + std::string(e.envelope);
                    tampered_ = true;
                    break;
                }
            }
        }
        if (closeHere) {
            scheduler_.post([completion] { completion(std::nullopt); });
            cancel();
            return;
        }
        if (deliver)
            if (auto other = peer.lock()) other->arrive(std::move(bytes));
        scheduler_.post([completion] { completion(std::nullopt); });
    }
    void receive(size_t maximum, ReceiveCompletion completion) override {
        if (maximum == 0) std::abort();  // a read always asks for at least one byte
        waiting_.push_back({maximum, std::move(completion)});
        pump();
    }

private:
    struct Read {
        size_t maximum;
        ReceiveCompletion completion;
    };
    void arrive(std::string bytes) {
        if (closed_) return;
        inbound_ += bytes;
        pump();
    }
    void peerClosed() {
        peerClosed_ = true;
        pump();
    }
    void pump() {
        while (!waiting_.empty()) {
            Read read = std::move(waiting_.front());
            if (closed_) {
                waiting_.pop_front();
                scheduler_.post([c = std::move(read.completion)] { c(failure("connection closed")); });
            } else if (!inbound_.empty()) {
                waiting_.pop_front();
                std::string bytes = inbound_.substr(0, read.maximum);
                inbound_.erase(0, bytes.size());
                scheduler_.post([c = std::move(read.completion), bytes] { c(bytes); });
            } else if (peerClosed_) {
                waiting_.pop_front();
                scheduler_.post([c = std::move(read.completion)] { c(std::string()); });
            } else {
                waiting_.front() = std::move(read);
                return;
            }
        }
    }
    void report(State state) {
        if (!handler_ || reported_ >= int(state)) return;
        reported_ = int(state);
        scheduler_.post([handler = handler_, state] { handler(state, std::nullopt); });
    }

    ManualScheduler& scheduler_;
    const Edits& edits_;
    bool towardResponder_;
    bool& tampered_;
    StateHandler handler_;
    int reported_ = -1;
    size_t sent_ = 0;
    std::string inbound_;
    std::deque<Read> waiting_;
    bool closed_ = false;
    bool peerClosed_ = false;
};

class GrantingOwner final : public OwnerAuthenticating {
public:
    void authenticate(std::string, Completion done) override { done(OwnerAuthenticationResult::granted); }
    void cancel() override {}
};

// One side's stores, made once with its identity and install ID; each run starts from a copy.
struct SideTemplate {
    TrustStore::Namespace ns;
    MemoryKeychain keychain;
    MemoryDefaults defaults;
    std::string key, deviceID;

    explicit SideTemplate(TrustStore::Namespace space) : ns(space) {
        TrustStore store(ns, keychain, defaults);
        key = store.ownSPKI().value_or("");
        deviceID = store.ensureInstallID().value_or("");
        if (key.empty() || deviceID.empty()) std::abort();
    }
};

struct Side {
    MemoryKeychain keychain;
    MemoryDefaults defaults;
    TrustStore store;
    std::shared_ptr<PairingPromptModel> prompt;
    std::vector<std::string> codes;
    std::optional<PairingOutcome<PendingPairing>> outcome;
    int completions = 0;

    Side(const SideTemplate& t, ManualScheduler& scheduler)
        : keychain(t.keychain), defaults(t.defaults), store(t.ns, keychain, defaults) {
        prompt = PairingPromptModel::make(scheduler);
        prompt->ownerAuthenticator = std::make_shared<GrantingOwner>();
        prompt->trustPinLookup = [this](const std::string& peerID) -> std::optional<PairingBytes> {
            auto pinned = store.pin(peerID);
            if (!pinned) return std::nullopt;
            return PairingBytes(pinned->begin(), pinned->end());
        };
        prompt->onPending = [this, &scheduler](const PendingPairing& pending) {
            codes.push_back(pending.sas);
            scheduler.post([p = prompt] { p->answer(true); });
        };
    }
    PairingFlowInputs inputs(std::shared_ptr<PairingConnection> connection, const SideTemplate& t, ManualScheduler& s,
                             const char* name, const char* token) {
        PairingFlowInputs in;
        in.connection = std::move(connection);
        in.localDeviceID = t.deviceID;
        in.localDisplayName = name;
        in.prompt = prompt;
        in.mainActor = &s;
        in.queue = &s;
        in.token = token;
        in.trustStore = &store;
        return in;
    }
    PairingCompletion<PendingPairing> done() {
        return [this](PairingOutcome<PendingPairing> result) {
            ++completions;
            outcome = std::move(result);
        };
    }
    // True when every pin this side holds, under whatever peer ID, is `key`.
    bool pinsOnly(const std::string& key) const {
        for (const auto& [peer, label] : store.pinnedPeers())
            if (store.pin(peer) != key) return false;
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool folders = (fuzzing::usePrivateFolders("pairing-flow"), true);
    (void)folders;
    static const SideTemplate computer(TrustStore::Namespace::receiver());
    static const SideTemplate device(TrustStore::Namespace::sender());

    const auto edits = readEdits(data, size);
    bool tampered = false;
    auto scheduler = std::make_unique<ManualScheduler>();
    {
        Side answering(computer, *scheduler), dialling(device, *scheduler);
        auto toResponder = std::make_shared<PipeEnd>(*scheduler, edits, false, tampered);
        auto toInitiator = std::make_shared<PipeEnd>(*scheduler, edits, true, tampered);
        toResponder->peer = toInitiator;
        toInitiator->peer = toResponder;

        PreAuthSlots slots(4);
        PairingCommitThrottleGate throttle;
        PairingResponderInputs responder;
        static_cast<PairingFlowInputs&>(responder) =
            answering.inputs(toResponder, computer, *scheduler, "Computer", "5D9E1C2A-0B7F-4E7A-9C1D-000000000001");
        responder.throttle = &throttle;
        responder.slots = &slots;
        PairingInitiatorInputs initiator;
        static_cast<PairingFlowInputs&>(initiator) =
            dialling.inputs(toInitiator, device, *scheduler, "Tablet", "5D9E1C2A-0B7F-4E7A-9C1D-000000000002");

        pairAsResponder(responder, answering.done());
        pairAsInitiator(initiator, dialling.done());

        // Both flows must end on their own: by finishing, by a refusal, or at their time limits.
        for (int second = 0; second < 200 && (answering.completions == 0 || dialling.completions == 0); ++second)
            scheduler->advance(std::chrono::seconds(1));
        if (answering.completions != 1 || dialling.completions != 1) std::abort();

        // Pins follow the codes: with equal codes shown, no side holds a key the other does not own.
        const bool sameCode = !answering.codes.empty() && answering.codes == dialling.codes;
        if (sameCode && (!answering.pinsOnly(device.key) || !dialling.pinsOnly(computer.key))) std::abort();
        // Untouched traffic pairs both sides.
        if (!tampered && (!answering.outcome->ok() || !dialling.outcome->ok())) std::abort();

        toResponder->cancel();
        toInitiator->cancel();
        scheduler->advance(std::chrono::seconds(120));
    }
    scheduler->advance(std::chrono::seconds(120));
    if (scheduler->pending() != 0) std::abort();  // nothing outlives the attempt
    return 0;
}
