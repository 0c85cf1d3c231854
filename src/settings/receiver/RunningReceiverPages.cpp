/*
 * Serves the receiver's pages in two forms: `page` for a host page, with a picker on top and the
 * choice kept in `shown_`, and `windowPage` for a window that navigates by category. Both look up
 * the running receiver first, show a short note if there is none, and otherwise copy its state
 * into facts that the page builders turn into rows. The object is itself the host of those rows,
 * so their callbacks come back here and are forwarded to the receiver or its controller. Results
 * show at the next build, which `changed_` asks for when the change is the page's own.
 */
#include "settings/receiver/RunningReceiverPages.h"

#include <chrono>

#include "diagnostics/StreamDiagnosticsSwitch.h"
#include "settings/receiver/ReceiverSettingsWindowModel.h"
#include "settings/window/SettingsNavigationModel.h"
#include "shell/UpdateRequired.h"
#include "shell/RolePreferences.h"

#include "receiver/role/ReceiverController.h"
#include "receiver/hello/ReceiverIdentity.h"
#include "receiver/session/StreamReceiver.h"

namespace velkora {

namespace {

// The running check must come first because `controller.receiver()` is dereferenced right after
// it. Callers look the receiver up on every use and don't keep the pointer, since the role may
// have stopped between drawing a page and a click on it. A null result means there is nothing to
// show or to forward to.
StreamReceiver* runningStreamReceiver(ReceiverController& controller) {
    return controller.isRunning() ? controller.receiver()->streamReceiver() : nullptr;
}

// What a page shows while the role has no running receiver: why, when the role waits or cannot start.
SettingsPage receiverNotRunningPage(ReceiverController& controller, const std::string& title) {
    SettingsRow note;
    note.kind = SettingsRow::Kind::caption;
    note.title = "The receiver is not running.";
    SettingsSection section{"", {}, ""};
    // Waiting for another receiver and a lock problem both have a reason to give, so the
    // controller's status text replaces the general note. Only the lock problem adds Try Again,
    // which simply starts the controller anew.
    if (controller.waitingForOtherReceiver() || controller.lockProblem()) {
        note.title = controller.statusTitle() ? controller.statusTitle()->text : "";
        section.rows.push_back(std::move(note));
        if (controller.lockProblem()) {
            SettingsRow again;
            again.kind = SettingsRow::Kind::button;
            again.title = "Try Again";
            again.press = [&controller] { controller.start(); };
            section.rows.push_back(std::move(again));
        }
    } else {
        section.rows.push_back(std::move(note));
    }
    return SettingsPage{title, {std::move(section)}};
}

}  // namespace

// Collects the page's facts by value, so the page can be built without touching the receiver
// again. The frame rate and the sync offset are passed in because the caller reads them from the
// controller's side, not from the stream receiver.
ReceiverStreamingFacts receiverStreamingFacts(StreamReceiver& receiver, std::optional<int64_t> framesPerSecond,
                                              int avSyncOffsetMs) {
    const auto& published = receiver.published();
    const auto& maxFPS = receiver.requests().maxFPS();
    ReceiverStreamingFacts facts;
    facts.connected = published.connected;
    facts.senderProtocolVersion = receiver.input().gates().senderProtocolVersion;
    facts.sender = published.senderState;
    facts.confirmedMaxFPS = maxFPS.confirmed;
    facts.pendingMaxFPS = maxFPS.pending;
    facts.lastMaxFPSState = receiver.requests().lastMaxFPSState();
    // An unmeasured rate stays empty instead of becoming 0, which is what lets the page leave its
    // row out.
    if (framesPerSecond) facts.fps = double(*framesPerSecond);
    // Both ends must agree: the receiver has audio enabled and the sender reports it enabled.
    // Either one alone counts as not playing.
    facts.audioPlaying = published.audioEnabled && published.senderState.audioEnabled;
    facts.avSyncOffsetMs = avSyncOffsetMs;
    return facts;
}


namespace {

// Expects `receiver` to be the one this controller is running, because `controller.receiver()` is
// dereferenced below without another check.
ReceiverOverviewFacts overviewFactsOf(StreamReceiver& receiver, const ReceiverController& controller) {
    const auto& published = receiver.published();
    ReceiverOverviewFacts facts;
    facts.serviceName = receiver.advertisedName();
    facts.statusTitle = receiverShownStatus(controller);
    facts.sessionStatus = published.status;
    facts.connected = published.connected;
    facts.streaming = controller.streaming();
    facts.phase = published.session.phase;
    facts.connectionPath = published.connectionPath;
    if (published.peerSignal) facts.peerSignalMessage = published.peerSignal->message;
    facts.autoReconnectEnabled = receiver.autoReconnectEnabled();
    // A name is looked up only for a connected peer whose identity is established; before that the
    // field keeps its default and no name is claimed.
    if (published.connected && published.authenticatedPeerID)
        facts.sendingName = receiver.pinnedPeerLabel(*published.authenticatedPeerID);
    facts.sender = published.senderState;
    facts.confirmedDisplayMode = receiver.requests().displayMode().confirmedMode;
    if (auto fps = controller.receiver()->shownFramesPerSecond()) facts.fps = double(*fps);
    facts.audioPlaying = published.audioEnabled && published.senderState.audioEnabled;
    // The controller may have no clipboard model, and the clipboard facts then keep their default.
    if (const ClipboardModel* clipboard = controller.clipboard()) facts.clipboard = receiverClipboardFacts(*clipboard);
    return facts;
}

// Takes the parts by value and returns them with the pointer set, so the constructor can fill in
// its stored parts within the initialiser list.
ReceiverSystemParts withDiagnostics(ReceiverSystemParts parts, StreamDiagnosticsSection& section) {
    parts.diagnostics = &section;
    return parts;
}

// Seconds since the system clock's epoch, with the fraction kept. This is the time of day, which
// can jump when the clock is set, so it suits timestamps and not measured intervals.
double wallClockSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// The order of initialisation matters. `diagnostics_` reads `systemParts` before that is moved
// into `systemParts_`, and it copies `changed_`, as the parameter of that name has been moved from
// by then. Members are initialised in the order of their declarations, so the class must declare
// `changed_`, `diagnostics_` and `systemParts_` in this sequence. `systemParts_` then points at
// this object's own `diagnostics_`; a copied object would still point at the first one's section.
RunningReceiverPages::RunningReceiverPages(ReceiverController& controller, UserDefaults& defaults, ReceiverAdaptiveState& adaptive,
                                           ReceiverSystemParts systemParts, std::function<void()> changed, PinnedPeers pinnedPeers)
    : controller_(controller),
      defaults_(defaults),
      adaptive_(adaptive),
      changed_(std::move(changed)),
      diagnostics_(StreamDiagnosticsSection::Parts{
          .role = StreamDiagnosticsSection::Role::receiver,
          .defaults = defaults,
          .diagnosticsSwitch = systemParts.diagnosticsSwitch ? *systemParts.diagnosticsSwitch : StreamDiagnosticsSwitch::shared(),
          .recorders =
              [&controller] {
                  // Looked up at each call, so the section follows the receiver running at that
                  // moment: one unnamed entry, or an empty list when the role is stopped. The
                  // entry points into the receiver and is valid only as long as that lives.
                  std::vector<StreamDiagnosticsSection::Recorded> shown;
                  if (StreamReceiver* receiver = runningStreamReceiver(controller)) shown.push_back({"", &receiver->diagnostics()});
                  return shown;
              },
          .chooseReportLocation = systemParts.chooseReportLocation,
          .wallSeconds = wallClockSeconds,
          .appVersion = appVersionString(),
          .changed = changed_}),
      systemParts_(withDiagnostics(std::move(systemParts), diagnostics_)),
      remoteAccess_({defaults, std::move(pinnedPeers), changed_}) {}

// Copies confirmed and pending values separately and does not merge them, so the page builder can
// tell an answered request from one still open.
ReceiverDisplaysFacts receiverDisplaysFacts(StreamReceiver& receiver, bool streaming) {
    const auto& published = receiver.published();
    auto& requests = receiver.requests();
    ReceiverDisplaysFacts facts;
    facts.connected = published.connected;
    facts.senderProtocolVersion = receiver.input().gates().senderProtocolVersion;
    facts.streaming = streaming;
    facts.sender = published.senderState;
    facts.confirmedDisplayMode = requests.displayMode().confirmedMode;
    facts.pendingDisplayMode = requests.displayMode().pendingMode;
    facts.mirrorDisplays = requests.facts().mirrorDisplays;
    facts.confirmedExtendShape = requests.extendShape().confirmed;
    facts.pendingExtendShape = requests.extendShape().pending;
    facts.senderReportsDesktopSize = requests.senderReportsDesktopSize();
    facts.lastMaxFPSState = requests.lastMaxFPSState();
    return facts;
}

SettingsPage RunningReceiverPages::page(const std::string& title) {
    SettingsRow picker;
    picker.kind = SettingsRow::Kind::choice;
    picker.title = "Receiver Page";
    // The entries must follow the order of `Page`, because positions and pages are cast into each
    // other: picking "System" hands over 3, which has to be `Page::system`.
    picker.choices = {{"Overview"}, {"Displays"}, {"Streaming"}, {"System"}, {"Remote Access"}};
    picker.chosen = size_t(shown_);
    // The count is taken now, while the picker still has its choices; the row is moved into the
    // page further down.
    picker.chose = [this, count = picker.choices.size()](size_t picked) {
        if (picked < count) show(Page(picked));
    };
    SettingsPage shown = pageShown();
    // The page builders set titles of their own, such as "Streaming", which give way to the host
    // page's title here.
    shown.title = title;
    // The picker is put on top even of the not-running note, so the page can still be changed
    // while the role is stopped.
    shown.sections.insert(shown.sections.begin(), SettingsSection{"", {std::move(picker)}, ""});
    return shown;
}

// Picking the page already shown does nothing, not even a redraw. Otherwise `shown_` is set before
// `changed_` runs, because a redraw started from there builds the page from it, and `appear` runs
// in between so that Remote Access is prepared before it is drawn.
void RunningReceiverPages::show(Page page) {
    if (page == shown_) return;
    shown_ = page;
    if (page == Page::remoteAccess) remoteAccess_.appear();
    if (changed_) changed_();
}

SettingsPage RunningReceiverPages::pageShown() {
    StreamReceiver* receiver = runningStreamReceiver(controller_);
    if (!receiver) return receiverNotRunningPage(controller_, "");
    switch (shown_) {
        case Page::overview: return receiverOverviewPage(overviewFactsOf(*receiver, controller_), defaults_, *this);
        case Page::displays: return receiverDisplaysPage(receiverDisplaysFacts(*receiver, controller_.streaming()), defaults_, *this);
        case Page::system: {
            ReceiverSystemFacts facts{receiver->autoReconnectEnabled(), receiverAdvertisedName(defaults_, localHostName())};
            return receiverSystemPage(facts, defaults_, *this, systemParts_);
        }
        case Page::remoteAccess: return SettingsPage{"", remoteAccess_.sections(RolePreferences::current().isSeparateReceiverRole)};
        // Streaming is built after the switch, so the function returns a page on every path.
        case Page::streaming: break;
    }
    // These pages sit on This Computer as a Display, which shows the Audio section above them.
    return receiverStreamingPage(receiverStreamingFacts(*receiver, controller_.receiver()->shownFramesPerSecond(), controller_.avSyncOffsetMs()),
                                 defaults_, adaptive_, *this, false);
}

// Unlike `page`, this keeps no choice of its own: the category comes from the caller, and no
// picker is added.
SettingsPage RunningReceiverPages::windowPage(SettingsCategory category) {
    const std::string pageTitle = title(category);
    StreamReceiver* receiver = runningStreamReceiver(controller_);
    if (!receiver) return receiverNotRunningPage(controller_, pageTitle);
    SettingsPage page;
    switch (category) {
        case SettingsCategory::overview: {
            // Stays empty without a devices page, which the overview can tell apart from a list
            // that has no computers in it.
            std::optional<std::vector<SettingsRow>> computers;
            if (devices_) computers = devices_->overviewRows(receiverDevicesFacts(*receiver));
            page = receiverOverviewPage(overviewFactsOf(*receiver, controller_), defaults_, *this, std::move(computers));
            break;
        }
        case SettingsCategory::displays:
            page = receiverDisplaysPage(receiverDisplaysFacts(*receiver, controller_.streaming()), defaults_, *this);
            break;
        case SettingsCategory::streaming:
            // The last argument is left at its default, so here the Audio section is part of the
            // page.
            page = receiverStreamingPage(receiverStreamingFacts(*receiver, controller_.receiver()->shownFramesPerSecond(),
                                                                controller_.avSyncOffsetMs()),
                                         defaults_, adaptive_, *this);
            break;
        case SettingsCategory::devices:
            if (devices_) page.sections = devices_->sections(receiverDevicesFacts(*receiver));
            break;
        case SettingsCategory::remoteAccess:
            page.sections = remoteAccess_.sections(RolePreferences::current().isSeparateReceiverRole);
            break;
        case SettingsCategory::system: {
            ReceiverSystemFacts facts{receiver->autoReconnectEnabled(), receiverAdvertisedName(defaults_, localHostName())};
            page = receiverSystemPage(facts, defaults_, *this, systemParts_);
            break;
        }
        // A category without a receiver page, like Devices when `devices_` is not set, ends up as
        // an empty page with just its title.
        default: break;
    }
    page.title = pageTitle;
    return page;
}

// Follows `windowPage`: while that shows the not-running note no alert is given, so none can open
// over a page whose content is gone. System and Devices are the two categories that can have one.
std::optional<SettingsAlert> RunningReceiverPages::windowPageAlert(SettingsCategory category) {
    if (!runningStreamReceiver(controller_)) return std::nullopt;
    if (category == SettingsCategory::system) return diagnostics_.alert();
    if (category != SettingsCategory::devices || !devices_) return std::nullopt;
    return devices_->alert();
}

// Like the other requests below, this goes out only if a receiver is running at the time of the
// click and is dropped silently otherwise. Nothing is recorded here; the new value appears once
// the receiver's state holds it.
void RunningReceiverPages::requestStreamingProfile(const std::string& profile, const std::string& customFrameRate) {
    if (StreamReceiver* receiver = runningStreamReceiver(controller_))
        receiver->requests().requestStreamingProfile(profile, customFrameRate);
}

void RunningReceiverPages::sendStreamingPriority(const std::string& priority) {
    if (StreamReceiver* receiver = runningStreamReceiver(controller_)) receiver->requests().sendStreamingPriority(priority);
}

void RunningReceiverPages::requestMaxFPS(bool enabled, int64_t maxFPS) {
    if (StreamReceiver* receiver = runningStreamReceiver(controller_)) receiver->requests().requestMaxFPS(enabled, maxFPS);
}

void RunningReceiverPages::resyncAudio() {
    if (StreamReceiver* receiver = runningStreamReceiver(controller_)) receiver->requestResync();
}

// This and the offset go to the controller without a running check, so the choice also reaches it
// while the role is stopped.
void RunningReceiverPages::setAudioPreferred(bool preferred) { controller_.setAudioPreferred(preferred); }

void RunningReceiverPages::setAVSyncOffset(int64_t milliseconds) { controller_.setAVSyncOffset(milliseconds); }

void RunningReceiverPages::showVideoWindow() { controller_.showVideoWindow(); }

void RunningReceiverPages::openInFullScreenChanged(bool on) { controller_.openInFullScreenChanged(on); }

void RunningReceiverPages::reconnect() {
    if (StreamReceiver* receiver = runningStreamReceiver(controller_)) receiver->reconnectNow();
}

void RunningReceiverPages::disconnect() {
    if (StreamReceiver* receiver = runningStreamReceiver(controller_)) receiver->userDisconnect();
}

// Handled by the receiver itself, so with none running the switch has no effect, unlike the name
// below, which goes to the controller in any case.
void RunningReceiverPages::setAutoReconnectEnabled(bool enabled) {
    if (StreamReceiver* receiver = runningStreamReceiver(controller_)) receiver->setAutoReconnectEnabled(enabled);
}

void RunningReceiverPages::setReceiverName(const std::string& name) { controller_.setReceiverName(name); }

// The callback is optional, and calling an empty `std::function` would throw, hence the test here
// and in `show`.
void RunningReceiverPages::pageSettingChanged() {
    if (changed_) changed_();
}

// With a navigation model the pages are in their own window, which moves to its Displays category;
// without one, the embedded picker is switched instead.
void RunningReceiverPages::openDisplays() {
    if (navigation_) navigation_->navigate(SettingsCategory::displays);
    else show(Page::displays);
}

// The embedded picker has no Devices entry, so without a navigation model there is nowhere to go
// and the call does nothing.
void RunningReceiverPages::openDevices() {
    if (navigation_) navigation_->navigate(SettingsCategory::devices);
}

void RunningReceiverPages::sendVideoRequest(bool enabled) {
    if (StreamReceiver* receiver = runningStreamReceiver(controller_)) receiver->requests().sendVideoRequest(enabled, false, false);
}

void RunningReceiverPages::requestDisplayMode(ReceiverDisplayMode mode) {
    if (StreamReceiver* receiver = runningStreamReceiver(controller_)) receiver->requests().requestDisplayMode(mode);
}

void RunningReceiverPages::dismissModeRefusal() {
    if (StreamReceiver* receiver = runningStreamReceiver(controller_)) receiver->dismissModeRefusal();
}

// An absent identifier is passed on as it is, not turned into an empty string.
void RunningReceiverPages::requestMirrorDisplay(const std::optional<std::string>& uuid) {
    if (StreamReceiver* receiver = runningStreamReceiver(controller_)) receiver->requests().requestMirrorDisplay(uuid);
}

void RunningReceiverPages::requestExtendShape(const ExtendDisplayShapePreference& preference) {
    if (StreamReceiver* receiver = runningStreamReceiver(controller_)) receiver->requests().requestExtendShape(preference);
}

}  // namespace velkora
