/*
 * Turns the result of a Tailscale check into settings rows, for two places: this computer's own
 * names and addresses, and suggested devices to connect to. Both builders take the same
 * TailscaleCheck, whose outcome is empty until a check has finished and whose `checking` flag
 * greys out the button. They start no check themselves: the button calls the `check` or `find`
 * callback, and the caller has to build the rows again to show progress or results. Picked text
 * leaves through `copy` or `use`.
 */
#include "settings/sender/TailscaleViews.h"

namespace velkora {

namespace {

using Kind = TailscaleCLI::Outcome::Kind;

SettingsRow tailscaleCaption(std::string text) {
    return SettingsRow{.kind = SettingsRow::Kind::caption, .title = std::move(text)};
}

SettingsRow tailscaleButton(std::string title, bool enabled, std::function<void()> press, std::string accessibleName = {}) {
    return SettingsRow{.kind = SettingsRow::Kind::button,
                       .title = std::move(title),
                       .enabled = enabled,
                       .accessibleName = std::move(accessibleName),
                       .press = std::move(press)};
}

}  // namespace

// The DNS name comes first, then IPv4, then IPv6. The result is empty only when the node has none
// of the three.
std::optional<std::string> tailscaleNodeAddress(const TailscaleStatus::Node& node) {
    if (node.dnsName) return node.dnsName;
    if (node.ipv4) return node.ipv4;
    return node.ipv6;
}

std::string tailscaleSuggestionTitle(const TailscaleStatus::Node& node) {
    // A device that calls itself "localhost" would be useless as a title, so the first label of
    // its DNS name stands in: "phone.example.ts.net" gives "phone". A name without a dot is taken
    // whole, because find then returns npos. With no DNS name, "localhost" stays.
    if (node.hostName == "localhost" && node.dnsName) return node.dnsName->substr(0, node.dnsName->find('.'));
    return node.hostName;
}

std::vector<SettingsRow> tailscaleThisComputerRows(const TailscaleCheck& state, std::function<void()> check,
                                                   const std::function<void(const std::string&)>& copy) {
    std::vector<SettingsRow> rows;
    rows.push_back(
        tailscaleCaption("If this computer and your device both use Tailscale, enter this computer's Tailscale name on the "
                         "device (Remote Access \u2192 Add Remote Computer). Velkora reads Tailscale's status only when you "
                         "check, and never changes Tailscale."));
    // Adds a value and, if there is a copy callback, its button. The button gets its own copies of
    // both, since it is pressed after this function has returned.
    auto labelled = [&](const std::string& label, const std::string& value) {
        rows.push_back(SettingsRow{.kind = SettingsRow::Kind::value, .title = label, .value = value});
        if (copy)
            rows.push_back(tailscaleButton(
                "Copy", true, [copy, value] { copy(value); }, "Copy " + label));
    };
    // Before the first check there is no outcome, and only the introduction and the button appear.
    if (state.outcome) switch (state.outcome->kind) {
            case Kind::notInstalled:
                rows.push_back(
                    tailscaleCaption("Tailscale isn't installed on this computer. You can still enter any private-network "
                                     "address by hand."));
                break;
            case Kind::unavailable:
                rows.push_back(tailscaleCaption("Tailscale isn't running or is signed out. Start it, then check again."));
                break;
            case Kind::untrusted:
                rows.push_back(
                    tailscaleCaption("The tailscale command on this computer could be changed by someone other than the "
                                     "system's administrator, so Velkora doesn't run it. Install Tailscale from tailscale.com "
                                     "or your distribution's packages, or enter the address by hand."));
                break;
            case Kind::status: {
                // The conditional yields a temporary optional, which the const reference keeps
                // alive to the end of this case. A missing status and a status without this
                // computer both end up empty.
                const auto& self = state.outcome->status ? state.outcome->status->selfNode : std::nullopt;
                if (!self) {
                    rows.push_back(tailscaleCaption("Tailscale is running but didn't report this computer."));
                    break;
                }
                // Each address is listed only if reported. IPv6 gets no row here, although
                // tailscaleNodeAddress can fall back to it for suggested devices.
                if (self->dnsName) labelled("MagicDNS name", *self->dnsName);
                if (self->ipv4) labelled("Tailscale IPv4", *self->ipv4);
                break;
            }
        }
    // Disabled while a check runs, so a second one can't be started from this button.
    rows.push_back(tailscaleButton(state.checking ? "Checking\u2026" : "Check Tailscale", !state.checking, std::move(check)));
    return rows;
}

std::vector<SettingsRow> tailscaleSuggestionRows(const TailscaleCheck& state, const std::string& deviceName,
                                                 std::function<void()> find, const std::function<void(const std::string&)>& use) {
    std::vector<SettingsRow> rows;
    rows.push_back(tailscaleButton(state.checking ? "Looking\u2026" : "Find on Tailscale", !state.checking, std::move(find)));
    // The button stays first in each result; without an outcome it is the only row.
    if (!state.outcome) return rows;
    switch (state.outcome->kind) {
        case Kind::notInstalled: rows.push_back(tailscaleCaption("Tailscale isn't installed on this computer.")); return rows;
        case Kind::unavailable: rows.push_back(tailscaleCaption("Tailscale isn't running or is signed out.")); return rows;
        case Kind::untrusted:
            rows.push_back(
                tailscaleCaption("The tailscale command on this computer could be changed by someone other than the "
                                 "system's administrator, so Velkora doesn't run it."));
            return rows;
        case Kind::status: break;
    }
    // A status outcome may still lack its status; that gives an empty list and so the same caption
    // as finding no devices.
    auto nodes = state.outcome->status ? TailscaleStatus::suggestions(deviceName, *state.outcome->status)
                                       : std::vector<TailscaleStatus::Node>{};
    // Keeps the leading entries, so the order suggestions() returns decides which devices are
    // dropped.
    if (nodes.size() > kMaxTailscaleSuggestions) nodes.resize(kMaxTailscaleSuggestions);
    if (nodes.empty()) {
        rows.push_back(
            tailscaleCaption("No phone, tablet or computer on your tailnet. Install Tailscale on the device and sign in to "
                             "the same tailnet."));
        return rows;
    }
    for (const auto& node : nodes) {
        const auto address = tailscaleNodeAddress(node);
        std::string details;
        // Empty parts are skipped together with their separator. An address "phone.example.ts.net"
        // with system "iOS" reads "phone.example.ts.net · iOS · online"; with neither, only
        // "online" or "offline" remains.
        for (const std::string& part : {address.value_or(""), node.os})
            if (!part.empty()) details += part + " \u00b7 ";
        details += node.online ? "online" : "offline";
        const std::string title = tailscaleSuggestionTitle(node);
        rows.push_back(SettingsRow{.kind = SettingsRow::Kind::value, .title = title, .value = details});
        // A device without an address is still listed, but gets no button because there would be
        // nothing to pass to `use`.
        if (address)
            rows.push_back(tailscaleButton(
                "Use", true, [use, address = *address] { use(address); }, "Use " + title));
    }
    return rows;
}

}  // namespace velkora
