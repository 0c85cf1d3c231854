#pragma once
// Collects the "chunk" messages of large control messages and gives each whole message back once its
// chunks arrived in order, at the announced length and with the announced digest. A plain value owned
// by one receiver session and used only on the queue that dispatches its control messages.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velkora {

class ControlChunkAssembler {
public:
    static constexpr int64_t kMaxMessageBytes = 4'194'304;
    static constexpr size_t kMaxEncodedChunkCharacters = 29'341;
    static constexpr size_t kMaxPartials = 4;
    static constexpr double kIdleSeconds = 15;

    struct Partial {
        int64_t n = 0;
        int64_t length = 0;
        std::string digest;
        int64_t next = 0;
        std::vector<uint8_t> data;
        double touched = 0;
    };

    struct AddResult {
        enum class Kind { complete, pending, failed };
        Kind kind = Kind::pending;
        std::vector<uint8_t> bytes;  // complete only
        std::string_view reason;     // failed only: "malformed", "bad base64", "bad header", "no start",
                                     // "out of order", "too long", "short" or "digest"
    };

    // `now` is the monotonic media clock in seconds.
    AddResult add(const nlohmann::json& chunk, double now);

    const std::map<int64_t, Partial>& partials() const { return partials_; }

private:
    std::map<int64_t, Partial> partials_;
};

}  // namespace velkora
