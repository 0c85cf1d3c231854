/*
 * Swaps compression sessions under one mutex and turns their length-prefixed output into
 * start-code form. A caller reads a session and its token together, encodes, and later presents
 * that token so the frame's codec can be looked up or the frame dropped as stale. Configuring can
 * leave the replaced session in a second slot, where its token still counts until a frame of the
 * new session is delivered. Sessions are created and ended outside the lock.
 */
#include "sender/video/VideoEncoder.h"

#include <chrono>
#include <string>
#include <utility>

#include "foundation/Executor.h"
#include "foundation/Log.h"
#include "wire/framing/LengthPrefixedFrame.h"

namespace velkora {

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

}  // namespace

SenderVideoEncoder::SenderVideoEncoder(SessionFactory factory) : factory_(std::move(factory)) {}

SenderVideoEncoder::~SenderVideoEncoder() { invalidate(); }

// Both slots are emptied under the lock and the sessions ended after it. The token advances even
// when there was no session, so tokens read earlier stop matching.
void SenderVideoEncoder::invalidate() {
    std::shared_ptr<VideoEncoderSession> taken;
    std::optional<Finishing> finishing;
    {
        std::lock_guard guard(lock_);
        taken = std::move(session_);
        session_.reset();
        finishing = std::exchange(finishing_, std::nullopt);
        ++sessionToken_;
    }
    if (taken) taken->invalidate();
    if (finishing) finishing->session->invalidate();
}

int32_t SenderVideoEncoder::configure(int width, int height, int frameRate, int bitRate, StreamCodec codec,
                                         bool lowLatencyRateControl, bool deliverPicturesInFlight) {
    std::optional<Finishing> finishing;
    if (deliverPicturesInFlight) {
        std::lock_guard guard(lock_);
        // The token is taken before invalidate() advances it, since pictures already submitted
        // carry this value. A session of another codec stays in place and is ended below.
        if (session_ && sessionCodec_ == codec) finishing = Finishing{std::exchange(session_, nullptr), sessionToken_, codec};
    }
    // With the old session moved out, this ends only one still finishing from an earlier
    // configure.
    invalidate();
    // The old session's answers count from here on, also those that come while the new one is made.
    const std::optional<uint64_t> finishingToken = finishing ? std::optional(finishing->token) : std::nullopt;
    if (finishing) {
        std::lock_guard guard(lock_);
        finishing_ = std::move(finishing);
    }
    // Runs without the lock, so other threads can still query tokens and codecs while the session
    // opens.
    auto [status, session] = factory_(VideoEncoderSettings{width, height, frameRate, bitRate, codec,
                                                           lowLatencyRateControl});
    if (!session) {
        std::optional<Finishing> ended;
        {
            std::lock_guard guard(lock_);
            // The lock was released meanwhile, so the slot is cleared only if it still holds the
            // session this call put there.
            if (finishing_ && finishingToken && finishing_->token == *finishingToken) ended = std::exchange(finishing_, std::nullopt);
        }
        if (ended) ended->session->invalidate();
        return status != 0 ? status : kEncoderSessionInvalid;
    }
    std::lock_guard guard(lock_);
    session_ = std::move(session);
    sessionCodec_ = codec;
    // Second advance of a successful call: from token 5, invalidate() gives 6 and this gives 7.
    // Frames with 5 pass only while that session is finishing.
    ++sessionToken_;
    return status;
}

void SenderVideoEncoder::frameDelivered(uint64_t token) {
    std::optional<Finishing> finished;
    {
        std::lock_guard guard(lock_);
        // A finishing session's own frames carry the older token and return here, so they cannot
        // end it.
        if (token != sessionToken_ || !session_) return;
        finished = std::exchange(finishing_, std::nullopt);
    }
    if (finished) finished->session->invalidate();
}

SenderVideoEncoder::Current SenderVideoEncoder::current() const {
    std::lock_guard guard(lock_);
    return {session_, sessionToken_};
}

bool SenderVideoEncoder::hasSession() const {
    std::lock_guard guard(lock_);
    return session_ != nullptr;
}

uint64_t SenderVideoEncoder::sessionToken() const {
    std::lock_guard guard(lock_);
    return sessionToken_;
}

StreamCodec SenderVideoEncoder::sessionCodec() const {
    std::lock_guard guard(lock_);
    return sessionCodec_;
}

std::optional<StreamCodec> SenderVideoEncoder::outputCodec(uint64_t token) const {
    std::lock_guard guard(lock_);
    // Checked first, because this token is older than the current one and would otherwise read as
    // stale.
    if (finishing_ && token == finishing_->token) return finishing_->codec;
    if (token != sessionToken_) return std::nullopt;
    return sessionCodec_;
}

bool SenderVideoEncoder::isSyncSample(const EncodedSample& sample) {
    return !(sample.notSync && *sample.notSync);
}

std::optional<std::vector<uint8_t>> SenderVideoEncoder::annexB(const EncodedSample& sample, StreamCodec codec) {
    if (!sample.data || sample.data->empty()) return std::nullopt;
    const std::vector<uint8_t>& bytes = *sample.data;
    const size_t total = bytes.size();
    std::vector<uint8_t> out;
    out.reserve(total + 128);

    if (isSyncSample(sample) && sample.format) {
        int count = sample.format->parameterSetCount().value_or(0);
        // A guess for a format that reports no sets; indexes without a set are skipped below.
        if (count < 1) count = codec == StreamCodec::hevc ? 3 : 2;
        for (int index = 0; index < count; ++index) {
            const auto* set = sample.format->parameterSet(size_t(index));
            if (!set || set->empty()) continue;
            out.insert(out.end(), std::begin(kStartCode), std::end(kStartCode));
            out.insert(out.end(), set->begin(), set->end());
        }
    }

    // `pos` is where a unit's bytes start, just past its four-byte length. Units of 3 and 2 bytes
    // make 13 in total: pos 4 ends at 7, pos 11 ends at 13, and 17 stops the loop.
    size_t pos = 4;
    while (pos <= total) {
        const uint32_t length = readFrameLength(bytes.data() + pos - kFrameLengthSize);
        size_t end = pos + length;
        if (end > total) break;
        out.insert(out.end(), std::begin(kStartCode), std::end(kStartCode));
        out.insert(out.end(), bytes.begin() + ptrdiff_t(pos), bytes.begin() + ptrdiff_t(end));
        pos = end + 4;
    }
    return out;
}

// `queue` is captured by reference and must outlive the delayed job. If low-latency rate control
// yields no session, a second attempt goes without it; the logged time covers both, the status is
// the last one's.
void warmUpEncoder(Scheduler& queue, Duration after, SenderVideoEncoder::SessionFactory factory) {
    queue.schedule(after, [&queue, factory = std::move(factory)] {
        Instant start = queue.now();
        VideoEncoderSettings settings{64, 64, 60, 1'000'000, StreamCodec::hevc, true};
        auto [status, session] = factory(settings);
        if (!session) {
            settings.lowLatencyRateControl = false;
            std::tie(status, session) = factory(settings);
        }
        if (session) session->invalidate();
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(queue.now() - start).count();
        log("encoder warm-up: status=" + std::to_string(status) + " ms=" + std::to_string(elapsed));
    });
}

}  // namespace velkora
