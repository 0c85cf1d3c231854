/*
 * Converts clip events between their JSON messages and structs, and derives the content hash,
 * summary and total size from them. The typed readers in clipwire treat a missing key and a wrong
 * type alike, as nothing, and each caller decides whether that means a default or a rejection.
 * Parsing goes from the header through the seen counters to the items and files; it caps each list
 * and rejects the event if neither an item nor a file remains. The remaining functions read a
 * window of a file, interpret the wishes in a join message and put failure codes into words.
 */
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "foundation/text/Base64.h"
#include "foundation/text/Graphemes.h"
#include "wire/ClipRecords.h"

namespace velkora {
namespace clipwire {

std::optional<int64_t> integer(const nlohmann::json& message, std::string_view key) {
    if (!message.is_object()) return std::nullopt;
    auto it = message.find(key);
    if (it == message.end()) return std::nullopt;
    // Unsigned is tested first because is_number_integer is also true for unsigned values. A value
    // above INT64_MAX gives nothing instead of wrapping to a negative number, and a float such as
    // 1.0 is refused as well.
    if (it->is_number_unsigned()) {
        const uint64_t value = it->get<uint64_t>();
        return value <= uint64_t(INT64_MAX) ? std::optional<int64_t>(int64_t(value)) : std::nullopt;
    }
    if (it->is_number_integer()) return it->get<int64_t>();
    return std::nullopt;
}

std::optional<std::string> string(const nlohmann::json& message, std::string_view key) {
    if (!message.is_object()) return std::nullopt;
    auto it = message.find(key);
    if (it == message.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<bool> boolean(const nlohmann::json& message, std::string_view key) {
    if (!message.is_object()) return std::nullopt;
    auto it = message.find(key);
    // Only a JSON true or false counts; 0, 1 and "true" are treated as missing.
    if (it == message.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

// Counts graphemes, so a limit of 128 characters can allow many more than 128 bytes.
size_t characterCount(std::string_view utf8) { return graphemeCount(utf8); }

namespace {

// An integer JSON value within 0 ... 2^53.
std::optional<uint64_t> clipCounterValue(const nlohmann::json& value) {
    if (!value.is_number_integer()) return std::nullopt;
    // Signed and unsigned values are read through their own types, so neither is converted before
    // its range is known.
    if (value.is_number_unsigned()) {
        const uint64_t v = value.get<uint64_t>();
        return v <= kClipCounterLimit ? std::optional<uint64_t>(v) : std::nullopt;
    }
    const int64_t v = value.get<int64_t>();
    return v >= 0 && uint64_t(v) <= kClipCounterLimit ? std::optional<uint64_t>(uint64_t(v)) : std::nullopt;
}

}  // namespace

// A bad entry is left out and the rest are kept, unlike in ClipEvent::parse, where a bad counter
// rejects the event.
ClipSeenMap readSeen(const nlohmann::json& message, std::string_view key) {
    ClipSeenMap seen;
    if (!message.is_object()) return seen;
    auto it = message.find(key);
    if (it == message.end() || !it->is_object()) return seen;
    size_t looked = 0;
    for (const auto& [origin, value] : it->items()) {
        // Skipped entries count too, so at most 64 are examined however large the object is.
        if (++looked > 64) break;
        auto counter = clipCounterValue(value);
        if (counter && characterCount(origin) <= 128) seen[origin] = *counter;
    }
    return seen;
}

nlohmann::ordered_json seenObject(const ClipSeenMap& seen) {
    // An explicit object makes an empty map write {} instead of null.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [origin, value] : seen) object[origin] = int64_t(value);
    return object;
}

}  // namespace clipwire

std::string clipDigestText(std::span<const uint8_t> bytes) { return shortDigest(bytes); }

std::vector<uint8_t> clipReadFileWindow(int fd, int64_t size, int64_t off, int64_t n) {
    std::vector<uint8_t> window;
    if (off >= size) return window;
    // The window is cut at the end of the file: with size 100, offset 90 and n 50 it holds 10
    // bytes.
    window.resize(size_t(std::min<int64_t>(n, size - off)));
    // pread leaves the descriptor's own offset alone, so windows can be read in any order.
    const ssize_t got = ::pread(fd, window.data(), window.size(), off);
    // A short read shrinks the window to what arrived. A failed read gives an empty one, which the
    // caller cannot tell from the end of the file.
    window.resize(got > 0 ? size_t(got) : 0);
    return window;
}

// Never fails: each missing or mistyped field takes its default, which is off for "on" and the
// permissive choice for direction, types and files.
ClipJoinWishes ClipJoinWishes::read(const nlohmann::json& message) {
    ClipJoinWishes wishes;
    wishes.on = clipwire::boolean(message, "on").value_or(false);
    auto dir = clipwire::string(message, "dir");
    // An unknown direction name falls back to both, just as a missing one does.
    wishes.dir = dir ? enumFromRaw<ClipDirection>(*dir).value_or(ClipDirection::both) : ClipDirection::both;
    // A missing value compares unequal to "text" and so selects all types.
    wishes.types = clipwire::string(message, "types") == "text" ? ClipTypes::text : ClipTypes::all;
    wishes.files = clipwire::boolean(message, "files").value_or(true);
    // The default applies before the clamp: a missing value gives 10,000,000, -5 gives 0 and
    // 300,000,000 gives 200,000,000.
    wishes.max = std::clamp<int64_t>(clipwire::integer(message, "max").value_or(10'000'000), 0, 200'000'000);
    return wishes;
}

std::string clipTransferFailureText(const std::string& code, ClipFailureReader reader) {
    struct Texts {
        std::string_view code, hub, client;
    };
    // Each row has one wording for each reader, because "the device" on the hub is "the other
    // computer" for the client.
    static constexpr Texts kTexts[] = {
        {"timeout", "The device stopped answering", "The other computer stopped answering"},
        {"changed", "The file changed while it was copied", "The file changed on the other computer"},
        {"gone", "No longer available on the device", "No longer available on the other computer"},
        {"denied", "Not allowed", "The other computer doesn't allow this"},
        {"digest", "The data arrived damaged", "The data arrived damaged"},
        {"noSpace", "Not enough space on this computer", "Not enough space on this device"},
    };
    for (const Texts& texts : kTexts)
        if (texts.code == code) return std::string(reader == ClipFailureReader::hub ? texts.hub : texts.client);
    // Codes without a row end here, such as the "badRange" that ClipBlobFetch reports.
    return "Transfer failed";
}

nlohmann::ordered_json ClipEvent::message() const {
    nlohmann::ordered_json m;
    m["type"] = "clip";
    m["op"] = "event";
    m["o"] = header.id.origin;
    m["s"] = int64_t(header.id.seq);
    m["lc"] = int64_t(header.lamport);
    m["vv"] = clipwire::seenObject(header.context);
    m["ch"] = header.contentHash;
    m["at"] = at;
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    // The local JSON array hides the member of the same name, hence this->items.
    for (const ClipItem& item : this->items) {
        nlohmann::ordered_json reps = nlohmann::ordered_json::array();
        for (const ClipRep& rep : item.reps) {
            nlohmann::ordered_json r;
            r["t"] = rawValue(rep.kind);
            r["n"] = rep.size;
            r["h"] = rep.hash;
            // Inline data and blob number are independent and each is written only when present,
            // so the reader must cope with either one missing.
            if (rep.inlineData) r["d"] = base64Encode(*rep.inlineData);
            if (rep.blob) r["b"] = *rep.blob;
            reps.push_back(std::move(r));
        }
        items.push_back({{"reps", std::move(reps)}});
    }
    m["items"] = std::move(items);
    // "items" is written even when empty, but "files" only when there are some.
    if (!files.empty()) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const ClipFile& file : files) {
            nlohmann::ordered_json f;
            f["p"] = file.path;
            f["n"] = file.size;
            f["dir"] = file.dir;
            if (file.blob) f["b"] = *file.blob;
            list.push_back(std::move(f));
        }
        m["files"] = std::move(list);
    }
    return m;
}

namespace {

constexpr int64_t kClipRepSizeLimit = 200'000'000;
// The cast comes before the shift because 1 << 40 does not fit a 32-bit int.
constexpr int64_t kClipFileSizeLimit = int64_t(1) << 40;
constexpr size_t kClipInlineTextLimit = 21'341;

// The caller must pass an object and keep it alive while it uses the returned pointer, which
// points into it.
const nlohmann::json* clipArrayMember(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_array() ? &*it : nullptr;
}

bool clipPathComponentValid(const nlohmann::json& value) {
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    // The limit is 255 bytes, not characters. "." and ".." are refused as whole names, while a
    // name such as "..a" passes.
    if (text.empty() || text.size() > 255 || text == "." || text == "..") return false;
    // The explicit length 3 keeps the NUL in the set; built from the bare literal, the view would
    // end before it. A component such as "a/b" is refused because it would act as two path levels.
    return text.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

// One representation: none with `skip` set when it is dropped alone, none with `skip` clear when the
// whole event is invalid.
std::optional<ClipRep> parseClipRep(const nlohmann::json& object, bool& skip) {
    skip = false;
    auto kindText = clipwire::string(object, "t");
    auto kind = kindText ? enumFromRaw<ClipKind>(*kindText) : std::nullopt;
    // An unknown kind is the one case that sets skip, so an event mixing known and unknown kinds
    // still parses. The failures below leave it clear and reject the event.
    if (!kind) {
        skip = true;
        return std::nullopt;
    }
    ClipRep rep;
    rep.kind = *kind;
    auto size = clipwire::integer(object, "n");
    if (!size || *size < 0 || *size > kClipRepSizeLimit) return std::nullopt;
    rep.size = *size;
    auto hash = clipwire::string(object, "h");
    if (!hash || clipwire::characterCount(*hash) != 16) return std::nullopt;
    rep.hash = *hash;
    // Text that is too long or is not valid base64 is ignored, leaving the representation without
    // inline data. Text that decodes to a length other than the declared size is a contradiction
    // and fails.
    if (auto text = clipwire::string(object, "d"); text && text->size() <= kClipInlineTextLimit) {
        if (auto bytes = base64Decode(*text)) {
            if (int64_t(bytes->size()) != rep.size) return std::nullopt;
            rep.inlineData = std::move(*bytes);
        }
    }
    auto blob = clipwire::integer(object, "b");
    if (blob && *blob >= 0) rep.blob = *blob;
    if (!rep.inlineData && !blob && rep.size > 0) return std::nullopt;
    return rep;
}

std::optional<ClipFile> parseClipFile(const nlohmann::json& object) {
    ClipFile file;
    auto path = object.find("p");
    // The path is an array of 1 to 32 components, not one joined string.
    if (path == object.end() || !path->is_array() || path->empty() || path->size() > 32) return std::nullopt;
    for (const auto& component : *path) {
        if (!clipPathComponentValid(component)) return std::nullopt;
        file.path.push_back(component.get<std::string>());
    }
    auto size = clipwire::integer(object, "n");
    if (!size || *size < 0 || *size > kClipFileSizeLimit) return std::nullopt;
    file.size = *size;
    file.dir = clipwire::boolean(object, "dir").value_or(false);
    auto blob = clipwire::integer(object, "b");
    // A file without a usable blob number is still accepted, with blob left unset.
    if (blob && *blob >= 0) file.blob = *blob;
    return file;
}

}  // namespace

// Header fields are strict: a missing or out-of-range one rejects the event. List entries that are
// not objects are passed over.
std::optional<ClipEvent> ClipEvent::parse(const nlohmann::json& message) {
    if (!message.is_object()) return std::nullopt;
    ClipEvent event;
    auto origin = clipwire::string(message, "o");
    if (!origin) return std::nullopt;
    const size_t originLength = clipwire::characterCount(*origin);
    if (originLength < 1 || originLength > 128) return std::nullopt;
    auto counter = [&](const char* key) -> std::optional<uint64_t> {
        auto value = clipwire::integer(message, key);
        // Counters here start at 1, while the seen map below also accepts 0.
        if (!value || *value < 1 || uint64_t(*value) > kClipCounterLimit) return std::nullopt;
        return uint64_t(*value);
    };
    auto seq = counter("s");
    if (!seq) return std::nullopt;
    auto lamport = counter("lc");
    if (!lamport) return std::nullopt;
    auto hash = clipwire::string(message, "ch");
    if (!hash || clipwire::characterCount(*hash) > 64) return std::nullopt;
    event.header = {{*origin, *seq}, *lamport, {}, *hash};

    if (auto vv = message.find("vv"); vv != message.end() && vv->is_object()) {
        size_t read = 0;
        for (const auto& [key, value] : vv->items()) {
            // Entries past the 64th are ignored, but a bad one among the first 64 rejects the
            // event.
            if (++read > 64) break;
            auto v = clipwire::clipCounterValue(value);
            if (!v || clipwire::characterCount(key) > 128) return std::nullopt;
            event.header.context[key] = *v;
        }
    }
    // The lookup inserts 0 when the origin is absent, and the next line raises it to the event's
    // own sequence, so the context always covers the event itself. With seq 5, a stated 3 becomes
    // 5 and a stated 7 stays.
    uint64_t& own = event.header.context[*origin];
    own = std::max(own, *seq);

    if (const auto* items = clipArrayMember(message, "items")) {
        // The caps count raw entries, so ones that are passed over use up places too.
        for (size_t i = 0; i < items->size() && i < 16; ++i) {
            const auto& object = (*items)[i];
            if (!object.is_object()) continue;
            ClipItem item;
            if (const auto* reps = clipArrayMember(object, "reps")) {
                for (size_t r = 0; r < reps->size() && r < 6; ++r) {
                    if (!(*reps)[r].is_object()) continue;
                    bool skip = false;
                    auto rep = parseClipRep((*reps)[r], skip);
                    if (rep) item.reps.push_back(std::move(*rep));
                    else if (!skip) return std::nullopt;
                }
            }
            // An item whose representations were all dropped is left out, so it cannot count as
            // content below.
            if (!item.reps.empty()) event.items.push_back(std::move(item));
        }
    }
    if (const auto* files = clipArrayMember(message, "files")) {
        for (size_t i = 0; i < files->size() && i < 2000; ++i) {
            if (!(*files)[i].is_object()) continue;
            auto file = parseClipFile((*files)[i]);
            if (!file) return std::nullopt;
            event.files.push_back(std::move(*file));
        }
    }
    if (event.items.empty() && event.files.empty()) return std::nullopt;
    // The time is optional and not range-checked; 0 stands for a missing one.
    event.at = clipwire::integer(message, "at").value_or(0);
    return event;
}

// Hashes kinds, sizes, representation hashes and file entries, but not the origin, counters, time
// or blob numbers, so the same content from two devices gives the same text. The order of items
// and files matters, and changing a separator changes every hash.
std::string ClipEvent::contentHash(const std::vector<ClipItem>& items, const std::vector<ClipFile>& files) {
    Sha256Stream digest;
    for (const ClipItem& item : items) {
        for (const ClipRep& rep : item.reps) {
            digest.update(rawValue(rep.kind));
            digest.update(":" + std::to_string(rep.size) + ":" + rep.hash + ";");
        }
        digest.update("|");
    }
    for (const ClipFile& file : files) {
        std::string joined;
        for (size_t i = 0; i < file.path.size(); ++i) joined += (i ? "/" : "") + file.path[i];
        // A 5-byte file at docs/a.txt adds "docs/a.txt:5:false;".
        digest.update(joined + ":" + std::to_string(file.size) + ":" + (file.dir ? "true" : "false") + ";");
    }
    return digest.shortDigest();
}

std::string ClipEvent::summary() const {
    // Files take precedence over items in the wording.
    if (!files.empty()) {
        size_t top = 0;
        for (const ClipFile& file : files)
            if (file.path.size() == 1) ++top;
        return top == 1 ? "1 item" : std::to_string(top) + " items";
    }
    bool image = false, url = false, html = false;
    for (const ClipItem& item : items)
        for (const ClipRep& rep : item.reps) {
            image = image || rep.kind == ClipKind::png || rep.kind == ClipKind::jpeg;
            url = url || rep.kind == ClipKind::url;
            html = html || rep.kind == ClipKind::html;
        }
    if (image) return "An image";
    // An image outranks the rest, and a link accompanied by HTML is described as text.
    if (url && !html) return "A link";
    return "Text";
}

// Adds up declared sizes, so alternative representations of one item each count. The parser's
// limits keep the sum for a parsed event far below the int64_t maximum: 2,000 files of 2^40 bytes
// come to about 2.2 * 10^15.
int64_t ClipEvent::totalBytes() const {
    int64_t total = 0;
    for (const ClipItem& item : items)
        for (const ClipRep& rep : item.reps) total += rep.size;
    for (const ClipFile& file : files) total += file.size;
    return total;
}

}  // namespace velkora
