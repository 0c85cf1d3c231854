#include "workspace/engine/WindowWorkspaceEngine.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace velkora {

std::shared_ptr<WindowWorkspaceEngine> WindowWorkspaceEngine::create(Scheduler& queue, Work work) {
    return std::shared_ptr<WindowWorkspaceEngine>(new WindowWorkspaceEngine(queue, std::move(work)));
}

std::shared_ptr<WindowWorkspaceEngine> WindowWorkspaceEngine::create(
    std::shared_ptr<Scheduler> queue, Configuration configuration, const std::function<Work(WindowWorkspaceEngine&)>& makeWork) {
    auto engine = create(*queue, Work{});
    engine->ownedQueue_ = std::move(queue);
    engine->configuration_ = std::move(configuration);
    engine->configuration_.streamFPS = std::max(engine->configuration_.streamFPS, 1);
    engine->state_.canvasWidth = engine->configuration_.canvasWidth;
    engine->state_.canvasHeight = engine->configuration_.canvasHeight;
    engine->state_.frameRate = engine->configuration_.streamFPS;
    engine->state_.frameDirty = true;
    engine->targeting_.canvasWidth = engine->configuration_.canvasWidth;
    engine->targeting_.canvasHeight = engine->configuration_.canvasHeight;
    if (makeWork) engine->work_ = makeWork(*engine);
    return engine;
}

void WindowWorkspaceEngine::setCallbacks(Callbacks callbacks) {
    std::lock_guard lock(callbackLock_);
    callbacks_ = std::move(callbacks);
}

WindowWorkspaceEngine::Callbacks WindowWorkspaceEngine::callbacks() const {
    std::lock_guard lock(callbackLock_);
    return callbacks_;
}

void WindowWorkspaceEngine::deliverFrame(const PixelBuffer& frame) const {
    if (auto deliver = callbacks().deliverFrame) deliver(frame);
}

void WindowWorkspaceEngine::sendMessage(const nlohmann::ordered_json& message) const {
    if (auto send = callbacks().sendMessage) send(message);
}

void WindowWorkspaceEngine::releaseHeldInput() const {
    if (auto release = callbacks().releaseHeldInput) release();
}

void WindowWorkspaceEngine::reportAudioSources(const WindowAudioSources& sources) const {
    if (auto report = callbacks().audioSourcesChanged) report(sources);
}

void WindowWorkspaceEngine::setPointerDriven(bool pointerDriven) {
    std::lock_guard lock(inputLock_);
    targeting_.pointerDriven = pointerDriven;
}

bool WindowWorkspaceEngine::pointerDriven() const {
    std::lock_guard lock(inputLock_);
    return targeting_.pointerDriven;
}

void WindowWorkspaceEngine::post(std::function<void(WindowWorkspaceEngine&)> job) {
    queue_.post([self = shared_from_this(), job = std::move(job)] { job(*self); });
}

std::optional<WindowWorkspaceEngine::CursorMapping> WindowWorkspaceEngine::mapCursor(bool inputLive, double x,
                                                                                  double y) const {
    (void)inputLive;  // the mapping is the same whether or not device input is live
    std::lock_guard lock(inputLock_);
    // The tiles are in front-to-back order; the first that holds the cursor is the one under it.
    for (const auto& tile : targeting_.tiles) {
        const double scale = tile.placement.scale();
        if (!tile.hostFrame.contains({x, y}) || !(scale > 0)) continue;
        const auto at = tile.placement.canvasPoint({x - tile.hostFrame.x, y - tile.hostFrame.y});
        return CursorMapping{at.x, at.y, scale, tile.id, tile.word};
    }
    return std::nullopt;
}

void WindowWorkspaceEngine::markDesktopTrackpadUse() {
    double now = queue_.uptimeSeconds();
    std::lock_guard lock(inputLock_);
    targeting_.lastDesktopTrackpadInput = now;
}

std::optional<double> WindowWorkspaceEngine::lastDesktopTrackpadInput() const {
    std::lock_guard lock(inputLock_);
    return targeting_.lastDesktopTrackpadInput;
}

std::optional<InputTargetMapper::Point> WindowWorkspaceEngine::targetPointer(const PointerEvent& event) {
    std::lock_guard lock(inputLock_);
    if (!work_.targeting.targetPointer) return std::nullopt;
    return work_.targeting.targetPointer(event);
}

bool WindowWorkspaceEngine::checkKeyboardTarget() {
    std::lock_guard lock(inputLock_);
    return work_.targeting.checkKeyboardTarget && work_.targeting.checkKeyboardTarget();
}

InputTargetMapper::Point WindowWorkspaceEngine::mapScrollDelta(double dx, double dy) {
    std::lock_guard lock(inputLock_);
    if (!work_.targeting.mapScrollDelta) return {dx, dy};
    return work_.targeting.mapScrollDelta(dx, dy);
}

std::optional<InputTargetMapper::Point> WindowWorkspaceEngine::mapProbePoint(double x, double y) {
    std::lock_guard lock(inputLock_);
    if (!work_.targeting.mapProbePoint) return std::nullopt;
    return work_.targeting.mapProbePoint(x, y);
}

void WindowWorkspaceEngine::clearPointerTarget() {
    std::lock_guard lock(inputLock_);
    if (work_.targeting.clearPointerTarget) work_.targeting.clearPointerTarget();
}

void WindowWorkspaceEngine::setAutoPan(bool autoPan) {
    std::lock_guard lock(inputLock_);
    targeting_.autoPan = autoPan;
}

bool WindowWorkspaceEngine::autoPan() const {
    std::lock_guard lock(inputLock_);
    return targeting_.autoPan;
}

void WindowWorkspaceEngine::updateInputTiles(std::vector<InputTile> tiles) {
    std::lock_guard lock(inputLock_);
    targeting_.tiles = std::move(tiles);
}

void WindowWorkspaceEngine::handleWindowFrameRequest(nlohmann::json message, bool control, CurrencyCheck current) {
    post([message = std::move(message), control, current = std::move(current)](WindowWorkspaceEngine& engine) {
        if (engine.state_.stopped || !engine.work_.windowFrameRequest) return;
        engine.work_.windowFrameRequest(message, control, current);
    });
}

void WindowWorkspaceEngine::handleRequest(std::string type, nlohmann::json message, bool inputLive,
                                          CurrencyCheck current) {
    post([type = std::move(type), message = std::move(message), inputLive,
          current = std::move(current)](WindowWorkspaceEngine& engine) {
        if (engine.state_.stopped || !engine.work_.request) return;
        engine.work_.request(type, message, inputLive, current);
    });
}

void WindowWorkspaceEngine::setPaused(bool paused) {
    post([paused](WindowWorkspaceEngine& engine) {
        if (engine.state_.stopped) return;
        engine.state_.paused = paused;
        if (engine.work_.pausedChanged) engine.work_.pausedChanged(paused);
    });
}

void WindowWorkspaceEngine::start() {
    post([](WindowWorkspaceEngine& engine) {
        if (engine.state_.running || engine.state_.stopped) return;
        engine.state_.running = true;
        if (engine.work_.started) engine.work_.started();
    });
}

void WindowWorkspaceEngine::stop(std::function<void()> completion) {
    post([completion = std::move(completion)](WindowWorkspaceEngine& engine) {
        bool wasStopped = engine.state_.stopped;
        engine.state_.stopped = true;
        engine.state_.running = false;
        if (!wasStopped && engine.work_.stopped) engine.work_.stopped();
        if (completion) completion();
    });
}

void WindowWorkspaceEngine::resizeCanvas(double width, double height, double frameRate) {
    post([width, height, frameRate](WindowWorkspaceEngine& engine) {
        engine.state_.canvasWidth = width;
        engine.state_.canvasHeight = height;
        engine.state_.frameRate = frameRate >= 1 ? frameRate : 1;
        {
            std::lock_guard lock(engine.inputLock_);
            engine.targeting_.canvasWidth = width;
            engine.targeting_.canvasHeight = height;
        }
        engine.state_.frameDirty = true;
        if (engine.state_.running && engine.work_.recompose) engine.work_.recompose();
    });
}

}  // namespace velkora
