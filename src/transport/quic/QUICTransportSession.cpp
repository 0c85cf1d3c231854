/*
 * Keeps what one QUIC dial has opened, tears it down, and translates at its edges: QUIC errors
 * into the network error domains, and the capability keys of a hello to and from JSON. Reading a
 * hello does not fail on odd input; a key that can't be used leaves its field at the default, so
 * the caller sees an empty transport list or no version.
 */
#include "transport/quic/QUICTransportSession.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "foundation/Log.h"

namespace velkora {

NetworkError networkErrorOf(const Error& error) {
    NetworkError out;
    out.code = error.code;
    out.description = error.message;
    // The code is carried over unchanged, so the domain is what tells a reader which numbering it
    // belongs to.
    switch (quic::originOf(error)) {
        case quic::ErrorOrigin::system: out.domain = NetworkError::Domain::posix; break;
        case quic::ErrorOrigin::nameResolution: out.domain = NetworkError::Domain::dns; break;
        case quic::ErrorOrigin::tls: out.domain = NetworkError::Domain::tls; break;
        case quic::ErrorOrigin::protocol: out.domain = NetworkError::Domain::other; break;
    }
    return out;
}

// Null means the channel was not opened or was recorded without a stream; callers must test for
// it.
std::shared_ptr<quic::Stream> QUICTransportSession::stream(TransportChannel channel) const {
    auto found = streams.find(channel);
    return found == streams.end() ? nullptr : found->second;
}

void QUICTransportSession::close(std::optional<QUICApplicationError> code) {
    if (code && controlStream()) log(closingWithApplicationErrorLogLine(*code));
    // The code stays in this end's log: the receiver only sees the connection end.
    for (auto& [channel, stream] : streams)
        if (stream) stream->cancel();
    if (group) group->cancel();
}

nlohmann::json makeQUICCapabilities(bool quicOffered) {
    nlohmann::json out;
    out["transports"] = quicOffered ? std::vector<std::string>{"tcp", "quic"} : std::vector<std::string>{"tcp"};
    if (quicOffered) out["qv"] = 1;
    return out;
}

QUICCapabilities readQUICCapabilities(const nlohmann::json& hello) {
    QUICCapabilities out;
    if (!hello.is_object()) return out;
    if (auto transports = hello.find("transports"); transports != hello.end() && transports->is_array()) {
        std::vector<std::string> names;
        // The list is taken whole or not at all: ["tcp", 7] reads as empty, not as ["tcp"].
        bool allStrings = true;
        for (const auto& entry : *transports) {
            if (!entry.is_string()) {
                allStrings = false;
                break;
            }
            names.push_back(entry.get<std::string>());
        }
        if (allStrings) out.transports = std::move(names);
    }
    if (auto version = hello.find("qv"); version != hello.end()) {
        // Unsigned has to be tested first, because is_number_integer is also true for unsigned
        // values. A value above the int64 maximum, such as 9223372036854775808, would turn
        // negative in the cast, so it leaves the version unset; so does 1.0, which is a float.
        if (version->is_number_unsigned()) {
            auto value = version->get<uint64_t>();
            if (value <= uint64_t(std::numeric_limits<int64_t>::max())) out.version = int64_t(value);
        } else if (version->is_number_integer()) {
            out.version = version->get<int64_t>();
        }
    }
    return out;
}

}  // namespace velkora
