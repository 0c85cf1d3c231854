#include "workspace/engine/WindowWorkspaceEngine.h"

#include <algorithm>

#include "foundation/WireJSON.h"
#include "workspace/engine/WorkspaceStateMessage.h"

namespace velkora {

std::shared_ptr<WindowWorkspaceEngine> WindowWorkspaceEngine::create(std::shared_ptr<Scheduler> queue,
                                                                     Configuration configuration, Services services) {
    return std::shared_ptr<WindowWorkspaceEngine>(
        new WindowWorkspaceEngine(std::move(queue), std::move(configuration), std::move(services)));
}

WindowWorkspaceEngine::WindowWorkspaceEngine(std::shared_ptr<Scheduler> queue, Configuration configuration,
                                             Services services)
    : queue_(std::move(queue)),
      configuration_(std::move(configuration)),
      services_(std::move(services)),
      audioSources_([this](const WindowAudioSources& sources) {
          if (auto report = callbacks().audioSourcesChanged) report(sources);
      }) {
    canvasWidth_ = configuration_.canvasWidth;
    canvasHeight_ = configuration_.canvasHeight;
    streamFPS_ = configuration_.streamFPS < 2 ? 1 : configuration_.streamFPS;
    targeting_.canvasWidth = canvasWidth_;
    targeting_.canvasHeight = canvasHeight_;
}

WindowWorkspaceEngine::~WindowWorkspaceEngine() {
    // A hold still kept when the last reference goes is given back.
    if (stageManagerHold_ && services_.stageManager) services_.stageManager->release(std::move(stageManagerHold_));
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

void WindowWorkspaceEngine::log(const std::string& line) const {
    if (services_.log) services_.log(line);
}

void WindowWorkspaceEngine::post(std::function<void(WindowWorkspaceEngine&)> job) {
    queue_->post([self = shared_from_this(), job = std::move(job)] { job(*self); });
}

WindowWorkspaceEngine::State WindowWorkspaceEngine::state() const {
    return State{running_, stopped_, dirty_, canvasWidth_, canvasHeight_, streamFPS_, nextGeneration_,
                 composeTimer_ != nullptr, refreshTimer_ != nullptr};
}

std::optional<std::string> WindowWorkspaceEngine::activeTile() const {
    std::lock_guard lock(inputLock_);
    return targeting_.activeTile;
}

// ---- Life ----

void WindowWorkspaceEngine::start() {
    post([](WindowWorkspaceEngine& engine) { engine.startNow(); });
}

void WindowWorkspaceEngine::setPaused(bool paused) {
    post([paused](WindowWorkspaceEngine& engine) { paused ? engine.pauseNow() : engine.resumeNow(); });
}

void WindowWorkspaceEngine::resizeCanvas(double width, double height, int frameRate) {
    post([width, height, frameRate](WindowWorkspaceEngine& engine) {
        engine.canvasWidth_ = width;
        engine.canvasHeight_ = height;
        engine.streamFPS_ = frameRate < 2 ? 1 : frameRate;
        {
            std::lock_guard lock(engine.inputLock_);
            engine.targeting_.canvasWidth = width;
            engine.targeting_.canvasHeight = height;
        }
        engine.dirty_ = true;
        if (engine.running_) engine.startTimers();
    });
}

void WindowWorkspaceEngine::stop(std::function<void()> completion) {
    post([completion = std::move(completion)](WindowWorkspaceEngine& engine) mutable { engine.stopNow(std::move(completion)); });
}

void WindowWorkspaceEngine::startNow() {
    if (running_ || stopped_) return;
    running_ = true;
    const std::weak_ptr<WindowWorkspaceEngine> weak = weak_from_this();
    const std::shared_ptr<Scheduler> queue = queue_;
    if (!missionControlWatch_ && services_.missionControl) {
        bool openNow = false;
        missionControlWatch_ = services_.missionControl->addWatcher(
            [weak, queue](bool open) {
                queue->post([weak, open] {
                    if (auto engine = weak.lock()) engine->missionControlChanged(open);
                });
            },
            openNow);
        if (openNow)
            queue->post([weak] {
                if (auto engine = weak.lock()) engine->missionControlChanged(true);
            });
    }
    if (services_.stageManager && !stageManagerHold_)
        stageManagerHold_ = services_.stageManager->acquire([weak, queue] {
            queue->post([weak] {
                if (auto engine = weak.lock(); engine && !engine->stopped_) engine->scheduleFollowUpRefreshes();
            });
        });
    if (services_.browser)
        services_.browser->setSnapshotListener(
            [weak, queue](const WindowCatalogSnapshot& snapshot) {
                queue->post([weak, snapshot] {
                    if (auto engine = weak.lock()) engine->applyListing(snapshot);
                });
            },
            this);
    startTimers();
    if (running_ && services_.browser) services_.browser->scheduleRefresh(false);
}

void WindowWorkspaceEngine::pauseNow() {
    if (stopped_ || !running_) return;
    running_ = false;
    cancelTimers();
    for (const auto& tile : assignments_)
        if (auto state = tileState_.find(tile.tileID); state != tileState_.end() && state->second == "live")
            state->second = "waiting";
}

void WindowWorkspaceEngine::resumeNow() {
    if (stopped_ || running_) return;
    running_ = true;
    dirty_ = true;
    startTimers();
    if (running_ && services_.browser) services_.browser->scheduleRefresh(false);
}

void WindowWorkspaceEngine::stopNow(std::function<void()> completion) {
    if (stageManagerHold_ && services_.stageManager) services_.stageManager->release(std::move(stageManagerHold_));
    stageManagerHold_ = nullptr;
    running_ = false;
    stopped_ = true;
    if (missionControlWatch_ && services_.missionControl) services_.missionControl->removeWatcher(missionControlWatch_);
    missionControlWatch_ = nullptr;
    setCallbacks({});
    if (services_.browser) services_.browser->dropSnapshotListener(this);
    cancelTimers();
    if (completion) completion();
}

// ---- Timers ----

void WindowWorkspaceEngine::startTimers() {
    if (composeTimer_) composeTimer_->cancel();
    scheduleCompose(++composeGeneration_);
    if (!refreshTimer_) scheduleRefreshTick(++refreshGeneration_);
}

void WindowWorkspaceEngine::scheduleCompose(uint64_t generation) {
    composeTimer_ = queue_->schedule(fromSeconds(1.0 / streamFPS_), [weak = weak_from_this(), generation] {
        auto engine = weak.lock();
        if (!engine || engine->composeGeneration_ != generation) return;
        engine->composeTick();
        if (engine->composeGeneration_ == generation && engine->running_) engine->scheduleCompose(generation);
    });
}

void WindowWorkspaceEngine::scheduleRefreshTick(uint64_t generation) {
    refreshTimer_ = queue_->schedule(fromSeconds(kRefreshInterval), [weak = weak_from_this(), generation] {
        auto engine = weak.lock();
        if (!engine || engine->refreshGeneration_ != generation) return;
        engine->refreshTick();
        if (engine->refreshGeneration_ == generation && engine->running_) engine->scheduleRefreshTick(generation);
    });
}

void WindowWorkspaceEngine::cancelTimers() {
    ++composeGeneration_;
    ++refreshGeneration_;
    if (auto timer = std::exchange(composeTimer_, nullptr)) timer->cancel();
    if (auto timer = std::exchange(refreshTimer_, nullptr)) timer->cancel();
}

void WindowWorkspaceEngine::composeTick() {
    if (!running_) return;
    sendWorkspaceState(false);
}

void WindowWorkspaceEngine::refreshTick() {
    if (running_ && services_.browser) services_.browser->scheduleRefresh(false);
}

void WindowWorkspaceEngine::scheduleFollowUpRefreshes() {
    for (double after : {0.6, 1.6})
        queue_->schedule(fromSeconds(after), [weak = weak_from_this()] {
            if (auto engine = weak.lock(); engine && engine->services_.browser) engine->services_.browser->scheduleRefresh(true);
        });
}

void WindowWorkspaceEngine::missionControlChanged(bool open) {
    if (stopped_ || open == missionControlOpen_) return;
    missionControlOpen_ = open;
    if (!open) {
        // The pause clock of a suspended restart starts again once the overview has gone.
        const double at = now();
        for (auto& [tile, record] : recovery_)
            if (record.suspendedSince) {
                record.suspendedSince = at;
                record.pauseRestartSignature.reset();
            }
    }
    dirty_ = true;
    sendWorkspaceState(true);
}

// ---- Listings ----

void WindowWorkspaceEngine::applyListing(const WindowCatalogSnapshot& snapshot) {
    if (stopped_) return;
    snapshot_ = snapshot;
    catalog_.clear();
    for (const auto& entry : snapshot.windows) catalog_.emplace(entry.windowID, entry);
    auto frames = tileFrames(displayFrames());
    {
        std::lock_guard lock(inputLock_);
        targeting_.windowFrames = std::move(frames);
    }
    sendWorkspaceState(false);
}

std::map<uint32_t, WorkspaceRect> WindowWorkspaceEngine::tileFrames(const std::map<uint32_t, WorkspaceRect>& displays) const {
    std::map<uint32_t, WorkspaceRect> frames;
    for (const auto& tile : assignments_) {
        if (tile.displayID) {
            if (auto display = displays.find(*tile.displayID); display != displays.end()) frames[tile.windowID] = display->second;
        } else if (auto listed = catalog_.find(tile.windowID); listed != catalog_.end()) {
            frames[tile.windowID] = listed->second.frame;
        }
    }
    return frames;
}

std::map<uint32_t, WorkspaceRect> WindowWorkspaceEngine::displayFrames() const {
    std::map<uint32_t, WorkspaceRect> frames;
    if (services_.browser)
        for (const auto& display : services_.browser->listedDisplays()) frames.emplace(display.displayID, display.frame);
    return frames;
}

// ---- The device's requests ----

void WindowWorkspaceEngine::handleEngineRequest(std::string type, nlohmann::json message, bool control, CurrencyCheck) {
    post([type = std::move(type), message = std::move(message), control](WindowWorkspaceEngine& engine) {
        if (!engine.running_ || engine.stopped_) return;
        engine.handleNow(type, message, control);
    });
}

void WindowWorkspaceEngine::handleNow(const std::string& type, const nlohmann::json& message, bool control) {
    if (type == "workspaceRequest") return applyWorkspaceRequest(message);
    if (type == "workspaceFocus") return focus(message);
    if (type == "workspaceRetry") return retry(message);
    if (type == "windowAction" && !control)
        log("workspace: window action " + wire::readString(message, "action").value_or("?") +
            " ignored: this session has no control");
}

void WindowWorkspaceEngine::applyWorkspaceRequest(const nlohmann::json& message) {
    static const nlohmann::json kNoTiles = nlohmann::json::array();
    const nlohmann::json* tiles = wire::member(message, "tiles");
    std::map<std::string, WorkspaceTileAssignment> previous;
    for (const auto& tile : assignments_) previous.emplace(tile.tileID, tile);
    const auto displays = displayFrames();
    auto result = parseTileAssignments(tiles ? *tiles : kNoTiles,
                                       TileAssignmentInputs{catalog_, configuration_.hostID, previous, canvasWidth_,
                                                            canvasHeight_, displays, configuration_.allowFloats},
                                       nextGeneration_);
    assignments_ = std::move(result.assignments);
    rejected_ = std::move(result.rejected);

    std::vector<AudioSourceTile> sound;
    for (const auto& tile : assignments_) sound.push_back({tile.pid, tile.displayID, tile.isOverview});
    audioSources_.update(sound);

    // Per-tile history stays only while the tile ID stays assigned.
    auto assigned = [&](const std::string& id) {
        return std::any_of(assignments_.begin(), assignments_.end(), [&](const auto& tile) { return tile.tileID == id; });
    };
    std::erase_if(tileState_, [&](const auto& entry) { return !assigned(entry.first); });
    std::erase_if(recovery_, [&](const auto& entry) { return !assigned(entry.first); });

    const auto frames = tileFrames(displays);
    {
        std::lock_guard lock(inputLock_);
        for (const auto& [window, frame] : frames) targeting_.windowFrames[window] = frame;
        targeting_.setAssignments(assignments_);
        if (auto focus = wire::readString(message, "focus")) targeting_.setActiveTile(focus);
        keyboardCheckedAt_ = 0;
    }
    dirty_ = true;
    sendWorkspaceState(true);
}

void WindowWorkspaceEngine::focus(const nlohmann::json& message) {
    const auto tile = wire::readString(message, "tile");
    const bool raise = wire::readBoolean(message, "raise").value_or(true);
    {
        std::lock_guard lock(inputLock_);
        targeting_.setActiveTile(tile);
        keyboardCheckedAt_ = 0;
        // Without a raise now, the window is raised when the next key finds it unfocused.
        if (raise) deferredRaise_.tile.reset();
        else deferredRaise_.tile = tile;
    }
    sendWorkspaceState(true);
}

void WindowWorkspaceEngine::retry(const nlohmann::json& message) {
    const auto tile = wire::readString(message, "tile");
    if (!tile || std::none_of(assignments_.begin(), assignments_.end(), [&](const auto& a) { return a.tileID == *tile; }))
        return;
    log("workspace: tile=" + *tile + " retry asked by the receiver");
    recovery_.erase(*tile);
    tileState_[*tile] = "waiting";
    sendWorkspaceState(true);
}

void WindowWorkspaceEngine::sendWorkspaceState(bool force) {
    WorkspaceStateFacts facts;
    {
        std::lock_guard lock(inputLock_);
        facts.activeTile = targeting_.placedActiveTile();
        facts.hostFocus = deferredRaise_.peek(facts.activeTile, keyboardDecision_);
    }
    facts.hostID = configuration_.hostID;
    facts.assignments = &assignments_;
    facts.tileState = &tileState_;
    facts.rejected = &rejected_;
    facts.recovery = &recovery_;
    facts.catalog = &catalog_;
    const auto displays = services_.browser ? services_.browser->listedDisplays() : std::vector<WindowBrowserService::ListedDisplay>{};
    facts.displayName = [&displays](uint32_t id) {
        auto found = std::find_if(displays.begin(), displays.end(), [&](const auto& d) { return d.displayID == id; });
        return found == displays.end() ? std::string() : found->name;
    };
    facts.canvasWidth = canvasWidth_;
    facts.canvasHeight = canvasHeight_;
    if (services_.stageManager) {
        facts.stageManagerOn = services_.stageManager->isOn();
        facts.stageManagerReady = services_.stageManager->shortcutsReady();
    }
    facts.missionControlOpen = missionControlOpen_;
    const nlohmann::json message = workspaceStateMessage(facts);
    std::string text = workspaceStateText(message);
    if (!force && text == lastStateSent_) return;
    lastStateSent_ = std::move(text);
    sendMessage(nlohmann::ordered_json(message));
}

// ---- Device input ----

void WindowWorkspaceEngine::Targeting::setActiveTile(const std::optional<std::string>& tile) {
    const bool known = tile && std::any_of(assignments.begin(), assignments.end(), [&](const auto& a) { return a.tileID == *tile; });
    activeTile = known ? tile : std::nullopt;
}

void WindowWorkspaceEngine::Targeting::setAssignments(std::vector<WorkspaceTileAssignment> next) {
    std::optional<uint64_t> activeGeneration;
    for (const auto& tile : assignments)
        if (activeTile && tile.tileID == *activeTile) activeGeneration = tile.assignmentGeneration;
    assignments = std::move(next);
    const bool kept = activeGeneration && std::any_of(assignments.begin(), assignments.end(), [&](const auto& tile) {
        return tile.tileID == *activeTile && tile.assignmentGeneration == *activeGeneration;
    });
    if (!kept) activeTile.reset();
    if (assignments.size() == 1) activeTile = assignments.front().tileID;
}

std::optional<std::string> WindowWorkspaceEngine::Targeting::placedActiveTile() const {
    if (!activeTile) return std::nullopt;
    for (const auto& tile : assignments)
        if (tile.tileID == *activeTile && windowFrames.contains(tile.windowID)) return activeTile;
    return std::nullopt;
}

void WindowWorkspaceEngine::setPointerDriven(bool pointerDriven) {
    std::lock_guard lock(inputLock_);
    targeting_.pointerDriven = pointerDriven;
}

bool WindowWorkspaceEngine::pointerDriven() const {
    std::lock_guard lock(inputLock_);
    return targeting_.pointerDriven;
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
    double at = now();
    std::lock_guard lock(inputLock_);
    targeting_.lastDesktopTrackpadInput = at;
}

std::optional<double> WindowWorkspaceEngine::lastDesktopTrackpadInput() const {
    std::lock_guard lock(inputLock_);
    return targeting_.lastDesktopTrackpadInput;
}

void WindowWorkspaceEngine::updateInputTiles(std::vector<InputTile> tiles) {
    std::lock_guard lock(inputLock_);
    targeting_.tiles = std::move(tiles);
}

std::optional<InputTargetMapper::Point> WindowWorkspaceEngine::targetPointer(const PointerEvent&) { return std::nullopt; }

bool WindowWorkspaceEngine::checkKeyboardTarget() { return false; }

InputTargetMapper::Point WindowWorkspaceEngine::mapScrollDelta(double dx, double dy) { return {dx, dy}; }

std::optional<InputTargetMapper::Point> WindowWorkspaceEngine::mapProbePoint(double, double) { return std::nullopt; }

void WindowWorkspaceEngine::clearPointerTarget() {}

void WindowWorkspaceEngine::setAutoPan(bool autoPan) {
    std::lock_guard lock(inputLock_);
    targeting_.autoPan = autoPan;
}

bool WindowWorkspaceEngine::autoPan() const {
    std::lock_guard lock(inputLock_);
    return targeting_.autoPan;
}

}  // namespace velkora
