// Relay lines from the service in any chunking: through the line buffer and the decoding of messages and
// incoming tunnels, over a client's control link, an accepted tunnel's link and a dial's reply read. Bad
// lines are skipped; an over-long line ends that link only.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "routes/relay/FakeRelayNetwork.h"
#include "routes/RelayClient.h"
#include "transport/policy/RelayRoutes.h"

namespace velkora::testing {
namespace {

std::vector<std::string> chunked(FuzzedDataProvider& input) {
    std::vector<std::string> chunks;
    while (input.remaining_bytes() > 0) {
        const size_t length = input.ConsumeIntegralInRange<size_t>(1, 4096);
        chunks.push_back(input.ConsumeBytesAsString(length));
    }
    return chunks;
}

void splitAndDecode(const std::vector<std::string>& chunks) {
    RelayLineBuffer buffer;
    for (const auto& chunk : chunks) {
        buffer.append(chunk);
        for (;;) {
            std::optional<std::string> line;
            try {
                line = buffer.nextLine();
            } catch (const RelayLineBuffer::LineTooLong&) {
                if (buffer.pending().size() > RelayLineBuffer::kMaximumLine && buffer.pending().find('\n') == std::string::npos)
                    buffer.takePending();  // over the limit with no end in sight: the link would end here
                continue;
            }
            if (!line) break;
            if (line->size() > RelayLineBuffer::kMaximumLine) __builtin_trap();
            auto message = RelayMessage::decode(*line);
            if (!message) continue;
            if (auto incoming = RelayIncoming::fromMessage(*message); incoming && !isRelayID(incoming->from)) __builtin_trap();
            // What the client would send back decodes to the same message.
            auto again = RelayMessage::decode(RelayMessage::line(*message).substr(0, RelayMessage::line(*message).size() - 1));
            if (again && !(*again == *message) && RelayMessage::line(*message) != "{}\n") __builtin_trap();
        }
    }
}

void overLinks(const std::vector<std::string>& chunks) {
    ManualScheduler queue;
    auto network = std::make_shared<FakeRelayNetwork>(queue);
    RelayRoutes routes;
    RelayClientEvents events;
    events.portForIncoming = [](const RelayIncoming&) { return std::optional<uint16_t>(9003); };
    auto client = RelayClient::make(RelayConfiguration{"relay.fuzz", 443, std::nullopt}, RelayRole::sender, network, queue,
                                    std::move(events), routes, [] { return 1.0; });
    client->start();
    queue.drain();
    network->relays.front()->becomeReady();
    queue.drain();
    client->dial(std::string(64, 'a'), RelayService::media, [](RelayDialResult) {});
    queue.drain();
    network->relays.back()->becomeReady();
    queue.drain();
    // The same bytes on every link there is: the control link, the dial, and each accept it led to.
    for (const auto& chunk : chunks) {
        for (size_t i = 0; i < network->relays.size() && i < 8; ++i) {
            auto& link = *network->relays[i];
            if (link.cancelled) continue;
            if (!link.ready) link.becomeReady();
            link.deliver(chunk);
            queue.drain();
        }
        for (auto& local : network->loopbacks)
            if (!local->ready && !local->cancelled) local->becomeReady();
        queue.drain();
    }
    client->stop();
    queue.drain();
}

}  // namespace
}  // namespace velkora::testing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const auto chunks = velkora::testing::chunked(input);
    velkora::testing::splitAndDecode(chunks);
    velkora::testing::overLinks(chunks);
    return 0;
}
