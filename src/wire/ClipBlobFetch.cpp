/*
 * Transfers a clip blob in ranges that are checked one by one. The fetching side alternates
 * between nextRequest, which asks for the next range, and accept, which gathers data frames until
 * a readEnd confirms them and then hands out the chunk. The answering side validates the request
 * with ClipReadRequest::parse and builds its frames with readReply. The fetch ends when
 * nextRequest returns nothing.
 */
#include <nlohmann/json.hpp>

#include "foundation/text/Base64.h"
#include "foundation/WireJSON.h"
#include "wire/ClipRecords.h"

namespace velkora {

std::optional<ClipReadRequest> ClipReadRequest::parse(const nlohmann::json& message) {
    const auto req = clipwire::integer(message, "req");
    const auto origin = clipwire::string(message, "o");
    const auto seq = clipwire::integer(message, "s");
    const auto blob = clipwire::integer(message, "b");
    const auto off = clipwire::integer(message, "off");
    const auto n = clipwire::integer(message, "n");
    // The sequence is tested for being positive before it is cast to unsigned below.
    if (!req || !origin || !seq || *seq < 1 || !blob || !off || *off < 0 || !n || *n < 1 || *n > kClipReadLimit)
        return std::nullopt;
    return ClipReadRequest{*req, {*origin, uint64_t(*seq)}, *blob, *off, *n};
}

std::optional<nlohmann::ordered_json> ClipBlobFetch::nextRequest() {
    if (received >= size) return std::nullopt;
    // Only accept advances the received count, so calling this again before a range completes asks
    // for the same range.
    const int64_t n = std::min(size - received, kClipReadLimit);
    asked = n;
    nlohmann::ordered_json m;
    m["type"] = "clip";
    m["op"] = "read";
    m["req"] = req;
    m["o"] = id.origin;
    m["s"] = int64_t(id.seq);
    m["b"] = blob;
    m["off"] = received;
    m["n"] = n;
    return m;
}

ClipFetchStep ClipBlobFetch::accept(const nlohmann::json& message) {
    auto fail = [](std::string code) { return ClipFetchStep{ClipFetchStep::Kind::failed, {}, std::move(code)}; };
    auto op = clipwire::string(message, "op");
    if (!op) return fail("badRange");
    if (*op == "data") {
        auto off = clipwire::integer(message, "off");
        // Frames must arrive in order without gaps: with 44,000 bytes received and 22,000 held in
        // the range, the next offset must be 66,000.
        if (!off || *off != received + int64_t(range.size())) return fail("badRange");
        auto text = clipwire::string(message, "d");
        // A frame of 22,000 bytes is 29,336 base64 characters; anything longer is refused undecoded.
        if (!text || text->size() > (kClipChunkLimit + 2) / 3 * 4) return fail("badRange");
        auto bytes = base64Decode(*text);
        if (!bytes || bytes->size() > kClipChunkLimit) return fail("badRange");
        const int64_t held = int64_t(range.size() + bytes->size());
        // The sender may exceed neither the range asked for nor the blob's announced size.
        if (held > asked || received + held > size) return fail("badRange");
        range.insert(range.end(), bytes->begin(), bytes->end());
        return {ClipFetchStep::Kind::more, {}, {}};
    }
    if (*op != "readEnd") return fail("badRange");
    // Tested before the other fields because an error reply carries no offset, count or digest.
    // The peer's code is cut to 32 characters.
    if (auto error = clipwire::string(message, "error")) return fail(wire::prefixCharacters(*error, 32));
    auto off = clipwire::integer(message, "off");
    auto n = clipwire::integer(message, "n");
    auto sha = clipwire::string(message, "sha");
    // A range shorter than asked is accepted, and the next request continues after it. An empty
    // range for a blob that has bytes is refused, since the fetch would never advance.
    if (!off || *off != received || !n || *n != int64_t(range.size()) || (range.empty() && size != 0) || !sha ||
        *sha != clipDigestText(range))
        return fail("digest");
    // The running digest and the count must take the range before it is moved out below.
    whole.update(range);
    received += int64_t(range.size());
    std::vector<uint8_t> chunk = std::move(range);
    // A moved-from vector has unspecified contents, so it is cleared for the next range.
    range.clear();
    // The digest of the whole blob can be tested only at the end, so this failure can follow
    // chunks that the caller already has.
    if (received >= size && expectedHash && whole.shortDigest() != *expectedHash) return fail("digest");
    return {ClipFetchStep::Kind::chunk, std::move(chunk), {}};
}

std::vector<nlohmann::ordered_json> ClipBlobFetch::readReply(int64_t req, int64_t off, const std::vector<uint8_t>* data,
                                                            const std::optional<std::string>& error) {
    std::vector<nlohmann::ordered_json> out;
    nlohmann::ordered_json end;
    end["type"] = "clip";
    end["op"] = "readEnd";
    end["req"] = req;
    // Null data means the read failed, while an empty vector is answered with a readEnd of zero
    // bytes.
    if (!data) {
        end["error"] = error.value_or("gone");
        out.push_back(std::move(end));
        return out;
    }
    // 50,000 bytes read at offset 100,000 become frames at 100,000, 122,000 and 144,000, the last
    // holding 6,000 bytes.
    for (size_t e = 0; e < data->size(); e += kClipChunkLimit) {
        const size_t count = std::min(kClipChunkLimit, data->size() - e);
        nlohmann::ordered_json frame;
        frame["type"] = "clip";
        frame["op"] = "data";
        frame["req"] = req;
        frame["off"] = off + int64_t(e);
        frame["d"] = base64Encode(std::span<const uint8_t>(data->data() + e, count));
        out.push_back(std::move(frame));
    }
    end["off"] = off;
    end["n"] = int64_t(data->size());
    end["sha"] = clipDigestText(*data);
    out.push_back(std::move(end));
    return out;
}

}  // namespace velkora
