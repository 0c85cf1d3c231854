#pragma once
// The relay service's line protocol: every link starts as JSON objects, one per line. A control link stays
// line-based; a tunnel link carries one request line, reads lines until its reply and then raw bytes.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace velkora {

enum class RelayRole { sender, receiver };
enum class RelayService { knock, media };

std::string_view rawValue(RelayRole role);
std::string_view rawValue(RelayService service);
std::optional<RelayService> relayServiceFromRaw(std::string_view raw);

// One line's content; every field optional, an absent one left out of the object.
struct RelayMessage {
    std::optional<std::string> op;
    std::optional<std::string> role;
    std::optional<int64_t> v;
    std::optional<std::string> to;
    std::optional<std::string> from;
    std::optional<std::string> service;
    std::optional<std::string> tunnel;
    std::optional<bool> ok;
    std::optional<std::string> error;

    bool operator==(const RelayMessage&) const = default;

    // The JSON object and its line feed; "{}\n" when it cannot be encoded.
    static std::string line(const RelayMessage& message);
    // Nothing for a line that is not a JSON object, has a known key of another type, or nests deeper than
    // kMaxDepth (the relay's messages are flat; such a line is refused before it is built).
    static constexpr int kMaxDepth = 16;
    static std::optional<RelayMessage> decode(std::string_view line);
};

// The bytes of one link not yet split into lines.
class RelayLineBuffer {
public:
    static constexpr size_t kMaximumLine = 32'768;
    struct LineTooLong : std::runtime_error {
        LineTooLong() : std::runtime_error("relay line too long") {}
    };

    void append(std::string_view bytes) { pending_.append(bytes); }
    // The next complete line without its line feed, or nothing; throws LineTooLong for a line over the
    // limit (taken out of the buffer first) or for more than the limit buffered without a line feed.
    std::optional<std::string> nextLine();
    // Empties the buffer, answering what it held (the first tunnel bytes behind a reply).
    std::string takePending() { return std::exchange(pending_, {}); }
    const std::string& pending() const { return pending_; }

private:
    std::string pending_;
};

// Why a dial or an accept failed, or what a notice reported.
enum class RelayFailure { offline, unreachable, busy, refused, transport, cancelled };
RelayFailure relayFailure(const std::optional<std::string>& reason);
std::string_view relayFailureName(RelayFailure failure);

// A peer dialling this client, from an "incoming" message.
struct RelayIncoming {
    std::string tunnel;
    std::string from;
    RelayService service = RelayService::knock;
    bool operator==(const RelayIncoming&) const = default;

    static std::optional<RelayIncoming> fromMessage(const RelayMessage& message);
};

// 64 lowercase hexadecimal digits.
bool isRelayID(std::string_view text);

}  // namespace velkora
