#pragma once
// Clipboard sync records, spoken by this computer's clipboard hub and by a device's clipboard client
// alike: a copy is a ClipEvent (items with their representations, and copied files); which copy is the
// clipboard now is decided by ClipboardSync from per-origin sequence numbers, a Lamport clock and the
// seen map; bytes that do not travel inside an event are read in digest-checked chunks (ClipBlobFetch).
// Everything here is a value or a pure function; owners keep them on their own queue.
#include <cstdint>
#include <map>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/ShortDigest.h"
#include "foundation/WireEnum.h"

namespace velkora {

enum class ClipKind : uint8_t { text, url, html, rtf, png, jpeg };
enum class ClipTypes : uint8_t { text, all };
enum class ClipDirection : uint8_t { both, toDevice, toHost };

template <>
struct WireEnumTraits<ClipKind> {
    static constexpr std::array<std::string_view, 6> raw{"text", "url", "html", "rtf", "png", "jpeg"};
};
template <>
struct WireEnumTraits<ClipTypes> {
    static constexpr std::array<std::string_view, 2> raw{"text", "all"};
};
template <>
struct WireEnumTraits<ClipDirection> {
    static constexpr std::array<std::string_view, 3> raw{"both", "toDevice", "toMac"};
};

// Every counter taken from the wire lies in 0 ... 2^53.
inline constexpr uint64_t kClipCounterLimit = uint64_t(1) << 53;
// A maker inlines representations while the inlined sizes of one event stay within this.
inline constexpr size_t kClipInlineLimit = 16'000;
// Bytes asked by one read, and carried by one "data" frame.
inline constexpr int64_t kClipReadLimit = 262'144;
inline constexpr size_t kClipChunkLimit = 22'000;

using ClipSeenMap = std::map<std::string, uint64_t>;

struct ClipEventID {
    std::string origin;
    uint64_t seq = 0;
    auto operator<=>(const ClipEventID&) const = default;
};

struct ClipHeader {
    ClipEventID id;
    uint64_t lamport = 0;
    ClipSeenMap context;  // for every origin, the highest seq its maker had seen (its own included)
    std::string contentHash;
    bool operator==(const ClipHeader&) const = default;
};

struct ClipRep {
    ClipKind kind = ClipKind::text;
    int64_t size = 0;
    std::string hash;
    std::optional<std::vector<uint8_t>> inlineData;
    std::optional<int64_t> blob;
    bool operator==(const ClipRep&) const = default;
};

struct ClipItem {
    std::vector<ClipRep> reps;
    bool operator==(const ClipItem&) const = default;
};

struct ClipFile {
    std::vector<std::string> path;  // one component for an entry the user copied; more inside copied folders
    int64_t size = 0;
    bool dir = false;
    std::optional<int64_t> blob;
    bool operator==(const ClipFile&) const = default;
};

// The digest text: the first 8 bytes of the SHA-256 of `bytes`, in lower-case hexadecimal.
std::string clipDigestText(std::span<const uint8_t> bytes);

struct ClipEvent {
    ClipHeader header;
    int64_t at = 0;  // milliseconds since 1970 on the maker's clock
    std::vector<ClipItem> items;
    std::vector<ClipFile> files;
    bool operator==(const ClipEvent&) const = default;

    // The "event" message.
    nlohmann::ordered_json message() const;
    // A received "event" message; none when any rule is broken (the message is then ignored whole).
    static std::optional<ClipEvent> parse(const nlohmann::json& message);
    static std::string contentHash(const std::vector<ClipItem>& items, const std::vector<ClipFile>& files);
    // "1 item", "3 items", "An image", "A link" or "Text".
    std::string summary() const;
    int64_t totalBytes() const;
};

// What a device asks for in its "join". A key that is missing or of another type takes its default; a
// direction outside the three is both, a types other than "text" is all.
struct ClipJoinWishes {
    bool on = false;
    ClipDirection dir = ClipDirection::both;
    ClipTypes types = ClipTypes::all;
    bool files = true;
    int64_t max = 10'000'000;  // the largest representation the device takes, within 0 and 200,000,000
    static ClipJoinWishes read(const nlohmann::json& message);
};

enum class ClipApplyResult : uint8_t { current, alternative, duplicate, own, older };

struct ClipboardSync {
    std::string origin;
    uint64_t seq = 0;
    uint64_t lamport = 0;
    ClipSeenMap seen;
    std::optional<ClipHeader> current;
    std::optional<ClipHeader> alternative;
    bool operator==(const ClipboardSync&) const = default;

    ClipboardSync(std::string origin, uint64_t seq, uint64_t lamport);

    // A local copy with this content hash: its header, or none when the content is the current one.
    std::optional<ClipHeader> recordLocal(const std::string& contentHash);
    ClipApplyResult apply(const ClipHeader& received);
    // Raises the seen entries of other origins to a peer's.
    void mergeSeen(const ClipSeenMap& peerSeen);
};

// What one message of a blob read did.
struct ClipFetchStep {
    enum class Kind : uint8_t { more, chunk, failed };
    Kind kind = Kind::more;
    std::vector<uint8_t> bytes;  // chunk: the bytes to write
    std::string code;            // failed: why
};

// One chunked read of a blob on the reading side. One read request is open at a time.
struct ClipBlobFetch {
    int64_t req = 0;
    ClipEventID id;
    int64_t blob = 0;
    int64_t size = 0;
    std::optional<std::string> expectedHash;
    int64_t received = 0;
    std::vector<uint8_t> range;
    int64_t asked = 0;
    Sha256Stream whole;

    // The next "read" message, or none when the blob is complete.
    std::optional<nlohmann::ordered_json> nextRequest();
    ClipFetchStep accept(const nlohmann::json& message);
    // The messages that answer one read: "data" frames and a closing "readEnd", or a "readEnd" with
    // `error` ("gone" when none is given) when there are no bytes.
    static std::vector<nlohmann::ordered_json> readReply(int64_t req, int64_t off, const std::vector<uint8_t>* data,
                                                        const std::optional<std::string>& error);
};

// A "read" of one blob window; none for a malformed one (it gets no answer).
struct ClipReadRequest {
    int64_t req = 0;
    ClipEventID id;
    int64_t blob = 0;
    int64_t off = 0;
    int64_t n = 0;
    static std::optional<ClipReadRequest> parse(const nlohmann::json& message);
};

// The settings and counters both roles keep in the user defaults.
namespace clipkeys {
inline constexpr const char* kEnabled = "clipboard.enabled";
inline constexpr const char* kTypes = "clipboard.types";
inline constexpr const char* kFiles = "clipboard.files";
inline constexpr const char* kMaxBytes = "clipboard.maxBytes";
inline constexpr const char* kSeq = "clipboard.sync.seq";
inline constexpr const char* kLamport = "clipboard.sync.lamport";
// Only these size limits are read back; any other stored value reads as 10,000,000.
inline bool acceptedMaxBytes(int64_t value) {
    return value == 1'000'000 || value == 10'000'000 || value == 50'000'000 || value == 200'000'000;
}
}  // namespace clipkeys

// Up to `n` bytes from `off` of the open regular file `fd` of `size` bytes: none at or past its end or
// when reading fails.
std::vector<uint8_t> clipReadFileWindow(int fd, int64_t size, int64_t off, int64_t n);

// Whose user reads a transfer's failure: this computer's hub names the device, a receiver's client names
// the computer it shows.
enum class ClipFailureReader : uint8_t { hub, client };

// The text a person reads for the code that ended a transfer.
std::string clipTransferFailureText(const std::string& code, ClipFailureReader reader = ClipFailureReader::hub);

namespace clipwire {
// Readers of the rules every clip message follows: an integer is a JSON integer (a value of another type
// counts as absent), texts are counted in characters.
std::optional<int64_t> integer(const nlohmann::json& message, std::string_view key);
std::optional<std::string> string(const nlohmann::json& message, std::string_view key);
std::optional<bool> boolean(const nlohmann::json& message, std::string_view key);
size_t characterCount(std::string_view utf8);
// A seen map as a "join" carries it: at most 64 entries looked at, entries with a key over 128
// characters or a value outside 0 ... 2^53 skipped.
ClipSeenMap readSeen(const nlohmann::json& message, std::string_view key);
nlohmann::ordered_json seenObject(const ClipSeenMap& seen);
}  // namespace clipwire

}  // namespace velkora
