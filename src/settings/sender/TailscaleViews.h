#pragma once
// The two views of this computer's tailnet status on the Remote Access page, each run only when its
// button is pressed: this computer's MagicDNS name and Tailscale IPv4 address, each with Copy, and the
// tailnet nodes that could be the chosen paired device, best match first, each with Use. Neither changes
// Tailscale or stores anything; their outcomes live as long as the page.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "discovery/TailscaleCLI.h"
#include "settings/SettingsPage.h"

namespace velkora {

// One view's state: the outcome of its last run, and whether a run is under way (its button is then
// disabled and the outcome shown so far stays).
struct TailscaleCheck {
    std::optional<TailscaleCLI::Outcome> outcome;
    bool checking = false;
};

inline constexpr size_t kMaxTailscaleSuggestions = 6;

// Where a suggestion is reached: its DNS name, else its IPv4, else its IPv6 address.
std::optional<std::string> tailscaleNodeAddress(const TailscaleStatus::Node& node);
// A node's title: its host name, or for "localhost" with a DNS name, that name's first label.
std::string tailscaleSuggestionTitle(const TailscaleStatus::Node& node);

// The rows of this computer's name and address. `check` runs the tool; `copy` puts a value on the
// clipboard (none: no Copy buttons).
std::vector<SettingsRow> tailscaleThisComputerRows(const TailscaleCheck& state, std::function<void()> check,
                                                   const std::function<void(const std::string&)>& copy);
// The rows of the nodes that could be `deviceName`, at most six. `find` runs the tool; `use` gets the
// address of the suggestion taken.
std::vector<SettingsRow> tailscaleSuggestionRows(const TailscaleCheck& state, const std::string& deviceName,
                                                 std::function<void()> find, const std::function<void(const std::string&)>& use);

}  // namespace velkora
