/*
 * Decides whether a newcomer may wait for its handshake and which waiting connection gives way to
 * it. The gate and its tickets share one `State` through `shared_ptr`, and one mutex guards its
 * entries and penalties. `admit` chooses under that lock, arms the two deadlines after it, and
 * hands back a ticket that names the entry by id. Eviction, expiry, release, `closeAll` and the
 * gate's destructor each move the entry out of the map under the lock, then cancel timers or run
 * callbacks with the lock free. An entry can be moved out just once, so its `close` runs at most
 * once.
 */
#include "foundation/PendingConnectionGate.h"

#include <asio/ip/address.hpp>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <vector>

namespace velkora {

struct PendingConnectionGate::Ticket::State {
    State(const Clock& clock, Scheduler* timers, Limits limits, Lines lines, LineSink sink, RandomSource random)
        : clock(clock), timers(timers), limits(limits), lines(std::move(lines)), sink(std::move(sink)),
          random(std::move(random)) {}

    // Both timers are null in a gate without a scheduler, and until `admit` has stored them in one
    // that has a scheduler, so each cancel tests for null first.
    struct Entry {
        std::string source;
        bool talking = false;  // sent its first byte
        std::function<void()> close;
        Timer firstByteTimer;
        Timer handshakeTimer;
    };
    // What leaves the lock: entries taken out, to be closed, and the line to write.
    struct Leaving {
        std::vector<Entry> closed;
        std::optional<std::string> line;
        RefusalLogThrottle::Refused refuses = RefusalLogThrottle::Refused::connection;
        // Must run after the lock is let go: `close` may release the connection's ticket, which
        // locks the same non-recursive mutex. The entry has left the map by then, so that release
        // finds nothing.
        void run(const LineSink& sink) {
            for (auto& entry : closed) {
                if (entry.firstByteTimer) entry.firstByteTimer->cancel();
                if (entry.handshakeTimer) entry.handshakeTimer->cancel();
                if (entry.close) entry.close();
            }
            if (line && !line->empty() && sink) sink(*line, refuses);
        }
    };

    size_t countOf(const std::string& source) const {
        size_t n = 0;
        for (const auto& [id, entry] : entries) n += entry.source == source ? 1 : 0;
        return n;
    }

    size_t pressureFrom() const { return limits.earlyDropFrom != 0 ? std::min(limits.earlyDropFrom, limits.total) : limits.total; }

    // How far into the pressure range `pending` connections are: 0 below it, 1 at `total` and beyond.
    double load(size_t pending) const {
        const size_t from = pressureFrom();
        if (pending < from) return 0;
        // With total 32 and earlyDropFrom 24, 24 pending give 1/9, 28 give 5/9 and 32 give 9/9.
        // With earlyDropFrom 0 the range is just `total` itself, so the load jumps from 0 to 1
        // there.
        return std::min(1.0, double(pending - from + 1) / double(limits.total - from + 1));
    }

    // Needs the lock, since it erases a penalty that has ended. A penalty ends exactly at its
    // stored instant: `now` equal to it no longer counts.
    bool penalised(const std::string& source, Instant now) {
        auto it = penalties.find(source);
        if (it == penalties.end()) return false;
        if (now < it->second) return true;
        penalties.erase(it);
        return false;
    }

    // A source's share under pressure: `total` divided among the sources pending, `source` among them.
    size_t shareOf(const std::string& source) const {
        // The set starts with `source`, so a newcomer holding nothing is counted too and the
        // divisor is never 0.
        std::set<std::string> sources{source};
        for (const auto& [id, entry] : entries) sources.insert(entry.source);
        // With total 32 and perSource 8, five sources get 6 each, three get 8 rather than 10, and
        // 33 get 1 rather than 0.
        return std::clamp<size_t>(limits.total / sources.size(), 1, limits.perSource);
    }

    // The entry to close for room: of `source` alone when given; else the oldest of a penalised source,
    // else the oldest of the source holding the most. What an entry has sent does not matter.
    std::optional<uint64_t> evictionCandidate(const std::string* source, Instant now) {
        std::map<std::string, size_t> held;
        for (const auto& [id, entry] : entries) ++held[entry.source];
        std::optional<uint64_t> best;
        size_t bestHeld = 0;
        for (const auto& [id, entry] : entries) {  // ids grow with admission: the first seen is the oldest
            if (source && entry.source != *source) continue;
            if (!source && penalised(entry.source, now)) return id;
            // The strict comparison keeps the earlier entry on a tie. For entries of A, B, B, A in
            // id order both hold 2, so A's first entry is chosen.
            if (!best || held[entry.source] > bestHeld) {
                best = id;
                bestHeld = held[entry.source];
            }
        }
        return best;
    }

    // Takes entry `id` out under the lock, when still there.
    std::optional<Entry> take(uint64_t id) {
        auto it = entries.find(id);
        if (it == entries.end()) return std::nullopt;
        Entry entry = std::move(it->second);
        entries.erase(it);
        return entry;
    }

    // A deadline passed for entry `id`: closes it unless it moved on.
    void expire(uint64_t id, bool firstByteWait) {
        Leaving leaving;
        {
            std::lock_guard guard(lock);
            auto it = entries.find(id);
            // Cancelling may come too late for a job already under way, so the entry is checked
            // again under the lock. A first byte stops only the first-byte deadline; the handshake
            // deadline still closes a talking connection.
            if (it == entries.end() || (firstByteWait && it->second.talking)) return;
            leaving.closed.push_back(*take(id));
            leaving.line = firstByteWait ? lines.silent : lines.tooSlow;
        }
        leaving.run(sink);
    }

    const Clock& clock;
    Scheduler* const timers;  // none: no waits
    const Limits limits;
    const Lines lines;
    const LineSink sink;
    const RandomSource random;
    mutable std::mutex lock;
    std::map<uint64_t, Entry> entries;
    std::map<std::string, Instant> penalties;  // source -> refused until; the ended ones go as one is added
    uint64_t nextId = 1;
};

using GateState = PendingConnectionGate::Ticket::State;

namespace {

PendingConnectionGate::RandomSource kernelSeededRandom() {
    // `std::function` copies its callable, so engine and mutex sit behind `shared_ptr`: copies
    // then draw from one sequence instead of repeating each other's numbers.
    auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
    auto lock = std::make_shared<std::mutex>();
    return [engine, lock] {
        std::lock_guard guard(*lock);
        return std::uniform_real_distribution<double>(0, 1)(*engine);
    };
}

}  // namespace

PendingConnectionGate::PendingConnectionGate(Scheduler& timers, Limits limits, Lines lines, LineSink sink,
                                             RandomSource random)
    : state_(std::make_shared<GateState>(timers, &timers, limits, std::move(lines), std::move(sink),
                                         random ? std::move(random) : kernelSeededRandom())) {}

PendingConnectionGate::PendingConnectionGate(const Clock& clock, Limits limits, Lines lines, LineSink sink,
                                             RandomSource random)
    : state_(std::make_shared<GateState>(clock, nullptr, limits, std::move(lines), std::move(sink),
                                         random ? std::move(random) : kernelSeededRandom())) {}

PendingConnectionGate::~PendingConnectionGate() {
    std::map<uint64_t, GateState::Entry> left;
    {
        std::lock_guard guard(state_->lock);
        // Tickets may outlive the gate and keep the state alive. With the map emptied, their later
        // calls find no entry and do nothing.
        left.swap(state_->entries);
    }
    // The connections stay open: their owners end them. Only the deadlines go.
    for (auto& [id, entry] : left) {
        if (entry.firstByteTimer) entry.firstByteTimer->cancel();
        if (entry.handshakeTimer) entry.handshakeTimer->cancel();
    }
}

std::shared_ptr<PendingConnectionGate::Ticket> PendingConnectionGate::admit(const std::string& source,
                                                                            std::function<void()> close) {
    auto& s = *state_;
    GateState::Leaving leaving;
    uint64_t id = 0;
    double waitShare = 1;
    {
        std::lock_guard guard(s.lock);
        const Instant now = s.clock.now();
        const size_t pending = s.entries.size();
        const bool pressed = pending >= s.pressureFrom();
        const size_t held = s.countOf(source);
        bool refused = false;
        // The order of these tests matters: a penalised source is turned away before its share is
        // looked at, so further attempts neither prolong the penalty nor write another line.
        if (s.penalised(source, now)) {
            refused = true;  // said once, when the penalty began
        } else if (pressed && held >= s.shareOf(source)) {
            refused = true;
            // Ended penalties of sources that never return would otherwise pile up, as `penalised`
            // erases only the one it looks up.
            std::erase_if(s.penalties, [now](const auto& penalty) { return penalty.second <= now; });
            s.penalties[source] = now + s.limits.penalty;
            if (!s.lines.penalised.empty()) leaving.line = s.lines.penalised + ": " + source;
            leaving.refuses = RefusalLogThrottle::Refused::source;
        } else if (pressed && held > 0 && s.limits.earlyDropFrom != 0 && s.random() < s.load(pending)) {
            refused = true;
            leaving.line = s.lines.refused;
        }
        if (!refused) {
            // Room first within the source's share, then within the whole.
            if (held >= s.limits.perSource) {
                if (auto victim = s.evictionCandidate(&source, now)) leaving.closed.push_back(*s.take(*victim));
            }
            if (s.entries.size() >= s.limits.total) {
                if (auto victim = s.evictionCandidate(nullptr, now)) leaving.closed.push_back(*s.take(*victim));
            }
            // With a limit of 0 there is no entry to evict and 0 >= 0 still holds, so the newcomer
            // is refused here.
            if (s.countOf(source) >= s.limits.perSource || s.entries.size() >= s.limits.total) {
                refused = true;  // nothing could give way
                leaving.line = s.lines.refused;
            }
        }
        if (!refused) {
            // Uses the count from before any eviction. At 28 pending in the 24 to 32 range the
            // load is 5/9 and the share about 0.58, so a 10 s wait becomes about 5.8 s; at load 1
            // it is 2.5 s.
            waitShare = 1 - 0.75 * s.load(pending);
            if (!leaving.closed.empty()) leaving.line = s.lines.evicted;
            // Ids start at 1, which leaves 0 to mean refused after the lock is gone.
            id = s.nextId++;
            s.entries.emplace(id, GateState::Entry{source, false, std::move(close), nullptr, nullptr});
        }
    }
    leaving.run(s.sink);
    if (id == 0) return nullptr;
    if (!s.timers) return std::make_shared<Ticket>(state_, id);

    // Armed outside the lock: a scheduler may run a due job inside `schedule`.
    std::weak_ptr<GateState> weak = state_;
    const auto shrunk = [waitShare](Duration wait) {
        return std::chrono::duration_cast<Duration>(wait * waitShare);
    };
    Timer firstByte = s.timers->schedule(shrunk(s.limits.firstByteWait), [weak, id] {
        if (auto state = weak.lock()) state->expire(id, true);
    });
    Timer handshake = s.timers->schedule(shrunk(s.limits.handshakeWait), [weak, id] {
        if (auto state = weak.lock()) state->expire(id, false);
    });
    bool kept = false;
    {
        std::lock_guard guard(s.lock);
        // The entry was visible to other threads while the timers were being armed, and a due job
        // may already have expired it, so it has to be looked up again.
        if (auto it = s.entries.find(id); it != s.entries.end()) {
            it->second.firstByteTimer = firstByte;
            it->second.handshakeTimer = handshake;
            kept = true;
        }
    }
    if (!kept) {  // closed to make room before its timers were armed
        firstByte->cancel();
        handshake->cancel();
    }
    // The ticket is returned even when the entry has already gone. The connection counts as
    // admitted, and its ticket's calls simply find nothing.
    return std::make_shared<Ticket>(state_, id);
}

void PendingConnectionGate::closeAll() {
    GateState::Leaving leaving;
    {
        std::lock_guard guard(state_->lock);
        for (auto& [id, entry] : state_->entries) leaving.closed.push_back(std::move(entry));
        state_->entries.clear();
    }
    // No sink is passed, so stopping the listener writes no refusal lines.
    leaving.run(nullptr);
}

size_t PendingConnectionGate::pending() const {
    std::lock_guard guard(state_->lock);
    return state_->entries.size();
}

size_t PendingConnectionGate::pendingOf(const std::string& source) const {
    std::lock_guard guard(state_->lock);
    return state_->countOf(source);
}

std::string PendingConnectionGate::sourceOf(const asio::ip::address& address) {
    if (address.is_v6()) {
        const auto v6 = address.to_v6();
        // A mapped peer gets the same text as a plain IPv4 one, so both forms count against one
        // share.
        if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
        auto bytes = v6.to_bytes();
        // Clears the lower 8 of 16 bytes, the half after the /64 prefix. Building the address from
        // bytes alone also drops any scope id, so one prefix seen on two interfaces is one source.
        for (size_t i = 8; i < bytes.size(); ++i) bytes[i] = 0;
        return asio::ip::address_v6(bytes).to_string() + "/64";
    }
    return address.to_string();
}

PendingConnectionGate::Ticket::~Ticket() { release(); }

void PendingConnectionGate::Ticket::sawFirstByte() {
    Timer timer;
    {
        std::lock_guard guard(state_->lock);
        auto it = state_->entries.find(id_);
        if (it == state_->entries.end()) return;
        it->second.talking = true;
        // Moving the timer out lets it be cancelled outside the lock and leaves null behind, so a
        // later release does not cancel it again.
        timer = std::move(it->second.firstByteTimer);
    }
    if (timer) timer->cancel();
}

void PendingConnectionGate::Ticket::release() {
    std::optional<GateState::Entry> entry;
    {
        std::lock_guard guard(state_->lock);
        // Never calls the entry's `close`: the owner is already done with the connection. A second
        // call, or one after an eviction, takes nothing and returns.
        entry = state_->take(id_);
    }
    if (!entry) return;
    if (entry->firstByteTimer) entry->firstByteTimer->cancel();
    if (entry->handshakeTimer) entry->handshakeTimer->cancel();
}

}  // namespace velkora
