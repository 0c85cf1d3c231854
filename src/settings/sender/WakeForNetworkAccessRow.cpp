/*
 * Turns the wake status of a network card into settings rows: a coloured value row, a caption
 * while the status is not enabled, and a button. The status comes from a replaceable reader and is
 * kept in `status_`, which the drawing and the button's new read share.
 */
#include "settings/sender/WakeForNetworkAccessRow.h"

#include <utility>

#include "discovery/WakeMetadata.h"

namespace velkora {
namespace {

WakeForNetworkAccessStatus readWakeInterface() {
    const auto wake = chooseWakeMetadata(systemWakeInterfaceFacts());
    return wake ? readWakeForNetworkAccess(wake->interfaceName) : WakeForNetworkAccessStatus::unknown;
}

}  // namespace

WakeForNetworkAccessRow::WakeForNetworkAccessRow(Reader read, std::function<void()> changed)
    : read_(read ? std::move(read) : Reader(readWakeInterface)), changed_(std::move(changed)) {}

void WakeForNetworkAccessRow::addRows(std::vector<SettingsRow>& rows) {
    // Read lazily and then kept, so later redraws reuse the value until `recheck` replaces it.
    if (!status_) status_ = read_();
    SettingsRow state{.kind = SettingsRow::Kind::value, .title = "Wake for Network Access", .value = statusText(*status_)};
    state.dot = *status_ == WakeForNetworkAccessStatus::enabled    ? SettingsRow::Dot::green
                : *status_ == WakeForNetworkAccessStatus::disabled ? SettingsRow::Dot::red
                                                                   : SettingsRow::Dot::orange;
    rows.push_back(std::move(state));
    if (*status_ != WakeForNetworkAccessStatus::enabled)
        rows.push_back(SettingsRow{.kind = SettingsRow::Kind::caption,
                                   .title = "Only required for Wake \u2014 turning this on lets a sleeping computer respond "
                                            "to a Wake-on-LAN packet."});
    SettingsRow again{.kind = SettingsRow::Kind::button, .title = "Recheck"};
    // Captures a bare `this`: this object must outlive the rows it has filled.
    again.press = [this] { recheck(); };
    rows.push_back(std::move(again));
}

void WakeForNetworkAccessRow::recheck() {
    // Stored before `changed_` runs, so a redraw made inside the callback already shows the new
    // status.
    status_ = read_();
    if (changed_) changed_();
}

}  // namespace velkora
