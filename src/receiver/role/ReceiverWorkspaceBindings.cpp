#include "receiver/role/ReceiverWorkspaceBindings.h"

#include <nlohmann/json.hpp>

#include "input/ReceiverInputController.h"
#include "receiver/role/ReceiverEventRouting.h"
#include "receiver/session/StreamReceiver.h"

namespace velkora {

ReceiverWorkspaceBindings::ReceiverWorkspaceBindings(ReceiverControllerLink link,
                                                     const std::shared_ptr<StreamReceiver>& receiver,
                                                     ReceiverInputController& input)
    : link_(std::move(link)) {
    const std::shared_ptr<WorkspaceModel> model = link_.workspace;
    if (!model) return;
    const std::weak_ptr<StreamReceiver> weak = receiver;
    // The receiver keeps its own feature and Window-mode flags from the same messages, so the handler
    // only applies the event to the models.
    receiver->workspaceEvents().setHandler([model, files = link_.files, clipboard = link_.clipboard](const WorkspaceEvent& event) {
        routeWorkspaceEvent(event, {model.get(), files.get(), clipboard ? clipboard() : nullptr});
    });
    auto sendToSession = [weak](const nlohmann::ordered_json& message) {
        auto receiver = weak.lock();
        return receiver && receiver->requests().sendWorkspaceMessage(message);
    };
    model->send = sendToSession;
    // The files model's requests and the clipboard client's answers go through this session's send too.
    if (link_.files) link_.files->send = sendToSession;
    if (ClipboardModel* clipboard = link_.clipboard ? link_.clipboard() : nullptr) clipboard->send = sendToSession;
    model->requestWindowMode = [weak] {
        auto receiver = weak.lock();
        return receiver && receiver->requests().requestWindowMode();
    };
    model->requestMirrorMode = [weak] {
        auto receiver = weak.lock();
        return receiver && receiver->requests().requestDisplayMode(ReceiverDisplayMode::mirror);
    };
    model->requestExtendMode = [weak] {
        auto receiver = weak.lock();
        return receiver && receiver->requests().requestDisplayMode(ReceiverDisplayMode::extend);
    };
    model->requestDisplayMode = [weak](ReceiverDisplayMode mode) {
        auto receiver = weak.lock();
        return receiver && receiver->requests().requestDisplayMode(mode);
    };
    auto phaseConnected = [weak] {
        auto receiver = weak.lock();
        return receiver && receiver->published().session.phase == ReceiverSessionPhase::connected;
    };
    model->inputAllowed = phaseConnected;
    model->mirroring = [weak] {
        auto receiver = weak.lock();
        return receiver && receiver->requests().displayMode().confirmedMode == ReceiverDisplayMode::mirror;
    };
    model->extending = [weak] {
        auto receiver = weak.lock();
        return receiver && receiver->requests().displayMode().confirmedMode == ReceiverDisplayMode::extend;
    };
    model->mirrorChoice = [weak]() -> std::optional<MirrorDisplayEntry> {
        auto receiver = weak.lock();
        if (!receiver) return std::nullopt;
        const auto& state = receiver->requests().facts().mirrorDisplays;
        if (!state || !state->selectedUUID) return std::nullopt;
        for (const auto& display : state->displays)
            if (display.uuid == *state->selectedUUID) return display;
        return std::nullopt;
    };
    model->controlState = [get = link_.sessionInputState] { return get ? get() : SessionInputWireState::off; };
    model->requestControl = [weak] {
        if (auto receiver = weak.lock()) receiver->requests().sendAllowInputRequest(true);
    };
    model->requestControlForWindowShow = [weak, phaseConnected] {
        auto receiver = weak.lock();
        if (!receiver || !phaseConnected()) return false;
        receiver->requests().sendAllowInputRequest(true);
        return true;
    };
    model->withdrawControlForWindowShow = [weak] {
        if (auto receiver = weak.lock()) receiver->requests().sendAllowInputRequest(false);
    };
    input.localOverlayActive = [model] { return model->overviewOpen() || model->arranging(); };
    input.onOpenWindowOverview = [model] {
        if (model->available()) model->openWindowOverview();
    };
    input.onZoom = [model](double x, double y, double factor) { return model->zoomPaneAt({x, y}, factor); };
    input.onZoomEnded = [model] { model->endPaneZoom(); };
}

void ReceiverWorkspaceBindings::inputStateChanged(SessionInputWireState state) {
    if (link_.setSessionInputState) link_.setSessionInputState(state);
    if (!link_.workspace) return;
    link_.workspace->failWindowShow(state);
    // A lock waiting for control goes on, or ends, with the owner's answer.
    link_.workspace->updateLockFlow();
    link_.workspace->announceChange();
}

void ReceiverWorkspaceBindings::connectedPublished(bool connected) {
    if (connected_ == connected) return;
    connected_ = connected;
    if (!connected) {
        if (link_.setSessionInputState) link_.setSessionInputState(SessionInputWireState::off);
        if (link_.workspace)
            routeWorkspaceEvent({WorkspaceEvent::Disconnected{}}, {link_.workspace.get(), link_.files.get(),
                                                                  link_.clipboard ? link_.clipboard() : nullptr});
    }
    if (link_.connectedChanged) link_.connectedChanged(connected);
}

void ReceiverWorkspaceBindings::streamingChanged(bool streaming) {
    if (link_.streamingChanged) link_.streamingChanged(streaming);
}

}  // namespace velkora
