#pragma once
// What several parts of the receiver's session read about the live session: the generation of the
// connection it adopted last, the paired sender that connection proved to be, and the presentation
// generation. Only the session's own transitions change them (a connection adopted, a connection ready,
// the session ended); the parts are given a const reference. Receiver queue only.
#include <cstdint>
#include <optional>
#include <string>

namespace velkora {

struct ReceiverSessionFacts {
    int64_t generation = 0;             // of the connection adopted last
    std::optional<std::string> sender;  // the paired sender whose pinned key the connection presented
    // Advanced with each adoption, so late presentation work of an older connection is known as stale.
    uint64_t presentationGeneration = 0;
};

}  // namespace velkora
