#pragma once
// Whether the system's network connection is metered, as the network manager knows it.
#include <optional>
#include <string>

namespace velkora {

// The network manager's answer; `unknown` also when no network manager runs.
enum class MeteredState { unknown, yes, no, guessYes, guessNo };

class MeteredStatusReader {
public:
    virtual ~MeteredStatusReader() = default;
    virtual MeteredState metered() = 0;
};

// True for a connection the network manager holds or guesses to be metered.
inline bool isMetered(MeteredState s) { return s == MeteredState::yes || s == MeteredState::guessYes; }

// The system's reader (NetworkManager over the system D-Bus).
MeteredStatusReader& systemMeteredStatus();

}  // namespace velkora
