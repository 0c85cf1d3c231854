// A pairing peer's byte stream, read frame by frame as the flows read it. The first byte sets how many
// bytes the connection hands over per read (a peer's segments), the rest is the stream. Every frame
// either gives an envelope that encodes back to itself or ends the reading with an error; the reader
// never takes more bytes than the stream holds, nor the bytes of the next frame.
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "pairing/protocol/PairingTransport.h"

using namespace velkora;

namespace {

// Hands the stream over in pieces; completions wait in `pending` until the fuzzer runs them, as the
// connection's own context would.
class StreamConnection final : public PairingConnection {
public:
    StreamConnection(std::string stream, size_t piece) : stream_(std::move(stream)), piece_(piece) {}
    void setStateHandler(StateHandler) override {}
    void start() override {}
    void cancel() override {}
    void send(std::string, SendCompletion completion) override {
        pending.push_back([completion] { completion(std::nullopt); });
    }
    void receive(size_t maximum, ReceiveCompletion completion) override {
        if (maximum == 0) std::abort();  // at least one byte is always asked for
        size_t count = std::min({maximum, piece_, stream_.size() - offset_});
        std::string bytes = stream_.substr(offset_, count);
        offset_ += count;
        pending.push_back([completion, bytes] { completion(bytes); });  // empty: the peer closed its side
    }
    size_t offset() const { return offset_; }
    std::deque<std::function<void()>> pending;

private:
    std::string stream_;
    size_t piece_;
    size_t offset_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    auto connection = std::make_shared<StreamConnection>(std::string(reinterpret_cast<const char*>(data + 1), size - 1),
                                                         size_t(data[0]) % 17 + 1);
    bool reading = true;
    size_t frameStart = 0;
    std::function<void()> readNext = [&] {
        receiveEnvelope(connection, [&](PairingOutcome<PairingEnvelope> envelope) {
            if (!envelope) {
                reading = false;
                return;
            }
            // A frame ends exactly after its length and body.
            if (connection->offset() <= frameStart) std::abort();
            frameStart = connection->offset();
            auto json = envelope->json();
            if (json) {
                auto again = PairingEnvelope::decode({reinterpret_cast<const uint8_t*>(json->data()), json->size()});
                if (!again || !(*again == *envelope)) std::abort();
            }
            (void)envelope->encodedForWire();
            readNext();
        });
    };
    readNext();
    for (size_t steps = 0; !connection->pending.empty(); ++steps) {
        if (steps > size + 16) std::abort();  // every read makes progress or ends
        auto next = std::move(connection->pending.front());
        connection->pending.pop_front();
        next();
    }
    if (reading) std::abort();  // the stream ran out: the last read ended with an error
    if (connection->offset() > size - 1) std::abort();
    return 0;
}
