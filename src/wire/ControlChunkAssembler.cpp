/*
 * Rebuilds large messages from base64 chunks, keeping one partial per message id. The chunk with
 * index 0 opens the partial with its announced length and digest, and later ones must follow in
 * strict order. Once a partial is found, any mismatch drops it, so the sender has to start again
 * from index 0.
 */
#include "wire/ControlChunkAssembler.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "foundation/text/Base64.h"
#include "foundation/text/Graphemes.h"
#include "foundation/ShortDigest.h"
#include "foundation/WireJSON.h"

namespace velkora {
namespace {

using AddResult = ControlChunkAssembler::AddResult;

AddResult failed(std::string_view reason) { return {AddResult::Kind::failed, {}, reason}; }
AddResult pending() { return {AddResult::Kind::pending, {}, {}}; }

size_t characterCount(std::string_view text) { return graphemeCount(text); }

}  // namespace

AddResult ControlChunkAssembler::add(const nlohmann::json& chunk, double now) {
    // Idle partials expire only when another chunk arrives, as there is no timer.
    std::erase_if(partials_, [now](const auto& entry) { return now - entry.second.touched > kIdleSeconds; });

    auto id = wire::readInteger(chunk, "id");
    auto index = wire::readInteger(chunk, "i");
    auto count = wire::readInteger(chunk, "n");
    const nlohmann::json* encoded = wire::member(chunk, "d");
    if (!id || !index || !count || !encoded || !encoded->is_string()) return failed("malformed");
    const auto& text = encoded->get_ref<const std::string&>();
    // A text never has more characters than bytes, so the slower count runs only for texts over
    // the limit in bytes.
    if (text.size() > kMaxEncodedChunkCharacters && characterCount(text) > kMaxEncodedChunkCharacters)
        return failed("malformed");

    auto decoded = base64Decode(text);
    if (!decoded) {
        partials_.erase(*id);
        return failed("bad base64");
    }

    if (*index == 0) {
        auto length = wire::readInteger(chunk, "len");
        auto digest = wire::readString(chunk, "sha");
        // A length below the count would leave some chunk without a byte, as with 3 bytes in 4
        // chunks.
        if (!length || *length < 1 || *length > kMaxMessageBytes || !digest || characterCount(*digest) != 16 ||
            *count <= 0 || *length < *count) {
            partials_.erase(*id);
            return failed("bad header");
        }
        // A restart of a known id replaces its own partial, so it pushes out no other.
        if (partials_.size() >= kMaxPartials && !partials_.contains(*id)) {
            auto oldest = std::min_element(partials_.begin(), partials_.end(), [](const auto& a, const auto& b) {
                return a.second.touched < b.second.touched;
            });
            partials_.erase(oldest);
        }
        Partial partial{*count, *length, std::move(*digest), 0, {}, now};
        partial.data.reserve(static_cast<size_t>(*length));
        partials_.insert_or_assign(*id, std::move(partial));
    }

    auto found = partials_.find(*id);
    if (found == partials_.end()) return failed("no start");
    Partial& partial = found->second;
    if (*index != partial.next || *count != partial.n) {
        partials_.erase(found);
        return failed("out of order");
    }
    // Checked before appending, so the data never outgrows the announced length.
    if (static_cast<int64_t>(decoded->size()) > partial.length - static_cast<int64_t>(partial.data.size())) {
        partials_.erase(found);
        return failed("too long");
    }
    partial.data.insert(partial.data.end(), decoded->begin(), decoded->end());
    partial.next = *index + 1;
    partial.touched = now;

    if (partial.next < partial.n) return pending();
    // Moved out first because partial refers into the map entry that the erase destroys.
    Partial done = std::move(partial);
    partials_.erase(found);
    if (static_cast<int64_t>(done.data.size()) < done.length) return failed("short");
    if (shortDigest(done.data) != done.digest) return failed("digest");
    return {AddResult::Kind::complete, std::move(done.data), {}};
}

}  // namespace velkora
