/*
 * Turns the device's tile requests and this computer's window listings into window captures, one
 * composed canvas and the messages that tell the device what it sees. Work is posted to one queue:
 * a request replaces the tiles, a listing then corrects their frames and states, and the capture
 * set and the input follow both. Changes only mark the canvas dirty; a timed pass draws the tiles,
 * and the finished frame goes out ahead of the messages about its views. Timer callbacks carry a
 * generation number, so that those of a cancelled chain do nothing. A stop is final, while a pause
 * can be resumed.
 */
#include "workspace/engine/WindowWorkspaceEngine.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "diagnostics/StreamDiagnosticsRecorder.h"

#include "foundation/StageTrace.h"
#include "foundation/WireJSON.h"
#include "workspace/engine/compose/ServerWorkspaceCompositor.h"
#include "workspace/engine/capture/TilePacing.h"
#include "workspace/engine/WorkspaceStateMessage.h"

namespace velkora {

namespace {

constexpr double kCameraStateDelay = 0.08;  // seconds between two state messages for camera changes
constexpr double kSizeSlack = 2;            // points a dialog's picture and its listed size may differ by

// Where the display server composes, it draws the windows it holds itself; elsewhere our CPU draws.
std::unique_ptr<WorkspaceCanvasCompositor> compositorFor(const WindowWorkspaceEngine::Services& services) {
    // The choice is made once, when the engine is built. Without a capture service, or when that
    // service returns no server canvas, the CPU compositor is used, so the result is not null
    // either way.
    if (services.windowCapture)
        if (auto canvas = services.windowCapture->makeServerCanvas())
            return std::make_unique<ServerWorkspaceCompositor>(std::move(canvas));
    return std::make_unique<WorkspaceCompositor>();
}

}  // namespace

// The engine must be owned by a shared_ptr before its first use: post() takes shared_from_this()
// and the timers take weak_from_this(). This is why the constructor itself schedules nothing and
// the work begins with start().
std::shared_ptr<WindowWorkspaceEngine> WindowWorkspaceEngine::create(std::shared_ptr<Scheduler> queue,
                                                                     Configuration configuration, Services services) {
    return std::shared_ptr<WindowWorkspaceEngine>(
        new WindowWorkspaceEngine(std::move(queue), std::move(configuration), std::move(services)));
}

// Members are initialised in the order the class declares them, whatever the order written here.
// The compositor is built from services_, and the capture set asks the compositor whether it draws
// server pictures, so services_ must be declared before compositor_ and compositor_ before
// captureSet_.
WindowWorkspaceEngine::WindowWorkspaceEngine(std::shared_ptr<Scheduler> queue, Configuration configuration,
                                             Services services)
    : queue_(std::move(queue)),
      configuration_(std::move(configuration)),
      services_(std::move(services)),
      compositor_(compositorFor(services_)),
      audioSources_([this](const WindowAudioSources& sources) { reportAudioSources(sources); }),
      captureSet_(queue_, {services_.windowCapture, services_.captureOutput, compositor_->drawsServerPictures()}, captureHost_),
      windowActions_(requestHost_, {services_.stageManager, services_.launchApp, services_.minimise, services_.bringBack,
                                    services_.windows, services_.closeQueue, services_.log}),
      windowFrames_(requestHost_, {services_.windows, services_.windowFrames, services_.frameSettleWait,
                                   [queue = queue_] { return queue->uptimeSeconds(); }, services_.frameQueue,
                                   services_.frameMemory, services_.log}),
      appMenus_(requestHost_, {services_.menus, services_.windows, services_.menuQueue}),
      backdrops_(requestHost_, services_.backdropQueue) {
    canvasWidth_ = configuration_.canvasWidth;
    canvasHeight_ = configuration_.canvasHeight;
    // Rates below 2 become 1, so 0 or -5 gives one frame a second. The rate is later a divisor in
    // the beat's interval, so it must stay positive; resizeCanvas applies the same floor.
    streamFPS_ = configuration_.streamFPS < 2 ? 1 : configuration_.streamFPS;
    input_.setCanvas({canvasWidth_, canvasHeight_});
}

WindowWorkspaceEngine::~WindowWorkspaceEngine() {
    // A hold still kept when the last reference goes is given back (the capture set gives back the
    // captures' slots).
    if (stageManagerHold_ && services_.stageManager) services_.stageManager->release(std::move(stageManagerHold_));
}

void WindowWorkspaceEngine::setCallbacks(Callbacks callbacks) {
    std::lock_guard lock(callbackLock_);
    callbacks_ = std::move(callbacks);
}

// Hands out a copy made under the lock. The callers below invoke their copy after the lock is
// given back, so a callback that runs long does not hold up setCallbacks, and one replaced
// meanwhile stays valid until its call returns.
WindowWorkspaceEngine::Callbacks WindowWorkspaceEngine::callbacks() const {
    std::lock_guard lock(callbackLock_);
    return callbacks_;
}

void WindowWorkspaceEngine::deliverFrame(const PixelBuffer& frame, bool unchanged) const {
    if (auto deliver = callbacks().deliverFrame) deliver(frame, unchanged);
}

void WindowWorkspaceEngine::sendMessage(const nlohmann::ordered_json& message) const {
    if (auto send = callbacks().sendMessage) send(message);
}

void WindowWorkspaceEngine::reportAudioSources(const WindowAudioSources& sources) const {
    if (auto report = callbacks().audioSourcesChanged) report(sources);
}

void WindowWorkspaceEngine::releaseHeldInput() const {
    if (auto release = callbacks().releaseHeldInput) release();
}

// A line written while a device request is handled must first be admitted by deviceLines_, which
// can drop it or add a note to it; other lines go straight to the log. The queue is checked before
// handling_ is read, because handling_ belongs to the queue and this method can be called from
// elsewhere.
void WindowWorkspaceEngine::log(const std::string& line) const {
    if (!services_.log) return;
    if (!queue_->isCurrent() || !handling_) return services_.log(line);
    if (auto note = deviceLines_.admit(*handling_, now())) services_.log(line + *note);
}

// The job holds a strong reference, so the engine lives at least until the job has run.
// shared_from_this() throws when no shared_ptr owns the engine, so this must not be called from
// the constructor or the destructor.
void WindowWorkspaceEngine::post(std::function<void(WindowWorkspaceEngine&)> job) {
    queue_->post([self = shared_from_this(), job = std::move(job)] { job(*self); });
}

WindowWorkspaceEngine::State WindowWorkspaceEngine::state() const {
    // The values are given by position, so their order must match the fields of State. They are
    // read without a lock, though jobs on the queue change them: a call from the queue gets values
    // that belong together.
    return State{running_,       stopped_,       dirty_, canvasWidth_, canvasHeight_, streamFPS_, nextGeneration_,
                 composeTimer_ || resendTimer_, refreshTimer_ != nullptr, captureSet_.restarts(),
                 captureSet_.reconfigurations()};
}

std::optional<std::string> WindowWorkspaceEngine::activeTile() const { return input_.activeTile(); }

// ---- Life ----

void WindowWorkspaceEngine::start() {
    post([](WindowWorkspaceEngine& engine) { engine.startNow(); });
}

void WindowWorkspaceEngine::setPaused(bool paused) {
    post([paused](WindowWorkspaceEngine& engine) { paused ? engine.pauseNow() : engine.resumeNow(); });
}

void WindowWorkspaceEngine::resizeCanvas(double width, double height, int frameRate) {
    // The new size and rate are set before anything that derives from them. The timers start again
    // because their interval comes from the rate, and the captures are retuned because their size
    // comes from the canvas: a tile of width 0.5 covers 960 pixels of a 1920 canvas but 1280 of a
    // 2560 one. While paused the values are kept and the beat starts with the resume.
    post([width, height, frameRate](WindowWorkspaceEngine& engine) {
        engine.canvasWidth_ = width;
        engine.canvasHeight_ = height;
        engine.streamFPS_ = frameRate < 2 ? 1 : frameRate;
        engine.input_.setCanvas({width, height});
        if (engine.compositor_) engine.compositor_->preparePool(width, height);
        engine.markDirty();
        if (engine.running_) engine.startTimers();
        engine.retuneCaptures();
    });
}

void WindowWorkspaceEngine::stop(std::function<void()> completion) {
    post([completion = std::move(completion)](WindowWorkspaceEngine& engine) mutable { engine.stopNow(std::move(completion)); });
}

// Does nothing on an engine that runs or has been stopped. A start after a pause passes the check,
// which is why the overview watch and the stage manager hold are taken only when they are not held
// yet.
void WindowWorkspaceEngine::startNow() {
    if (running_ || stopped_) return;
    running_ = true;
    const std::weak_ptr<WindowWorkspaceEngine> weak = weak_from_this();
    const std::shared_ptr<Scheduler> queue = queue_;
    if (!missionControlWatch_ && services_.missionControl) {
        bool openNow = false;
        // The watcher can fire on a thread of its own, so it only posts to the queue. It holds the
        // engine weakly, because a strong reference kept by the service would keep the engine
        // alive for as long as the watch lasts. An overview already open is reported through
        // openNow and takes the same way.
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
    if (compositor_) compositor_->preparePool(canvasWidth_, canvasHeight_);
    if (compositor_ && compositor_->drawsServerPictures()) log("workspace: the display server composes the tiles");
    if (services_.browser)
        services_.browser->setSnapshotListener(
            [weak, queue](const WindowCatalogSnapshot& snapshot) {
                queue->post([weak, snapshot] {
                    if (auto engine = weak.lock()) engine->applyListing(snapshot);
                });
            },
            this);
    // A still of a tiled window is its tile's newest picture.
    if (services_.browser)
        services_.browser->setLiveFrameSource(captureSet_.liveFrameSource());
    startTimers();
    if (running_ && services_.browser) services_.browser->scheduleRefresh(false);
}

// running_ goes false before the timers are cancelled, so that a tick under way does not arm the
// next one. The stage manager hold, the overview watch and the tiles stay, and so a resume needs
// no new request from the device.
void WindowWorkspaceEngine::pauseNow() {
    if (stopped_ || !running_) return;
    running_ = false;
    cancelTimers();
    auto stopping = captureSet_.takeAll();
    // Only "live" tiles become "waiting", because their captures have just been taken away. Words
    // such as "closed", "offscreen" or "paused" say something about the window or the tile that a
    // pause does not change.
    for (const auto& tile : assignments_)
        if (auto state = tileState_.find(tile.tileID); state != tileState_.end() && state->second == "live")
            state->second = "waiting";
    TileCaptureSet::stopInTurn(std::move(stopping), {});
    // No pass comes while paused: the device hears now that the tiles wait.
    sendWorkspaceState(false);
}

// The canvas is marked dirty before the timers start: no timer is armed yet, so the mark only sets
// flags, and startTimers then finds them and arms a beat. No capture is started here; the listing
// asked for at the end leads to applyListing, which reconciles the capture set.
void WindowWorkspaceEngine::resumeNow() {
    if (stopped_ || running_) return;
    running_ = true;
    markDirty();
    startTimers();
    if (running_ && services_.browser) services_.browser->scheduleRefresh(false);
}

// The callbacks are cleared before the captures stop, so nothing the captures still cause reaches
// the device. stopped_ is not reset anywhere, and startNow and resumeNow check it, so a stopped
// engine stays stopped. The completion goes with the captures to stopInTurn.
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
    TileCaptureSet::stopInTurn(captureSet_.takeAll(), std::move(completion));
}

// ---- Timers ----

void WindowWorkspaceEngine::startTimers() {
    // Starts the compose beat and the resend wait anew from this moment, after a start, a resume
    // or a new stream rate. The raised generation makes callbacks of the former timers return at
    // once. A refresh timer that runs is kept, so that frequent resizes do not push the next
    // listing further and further away.
    if (auto timer = std::exchange(composeTimer_, nullptr)) timer->cancel();
    if (auto timer = std::exchange(resendTimer_, nullptr)) timer->cancel();
    lastBeat_ = queue_->now();
    scheduleCompose(++composeGeneration_);
    if (!refreshTimer_) scheduleRefreshTick(++refreshGeneration_);
}

// The time between two beats. After a change besides new pictures it follows the stream: 60 frames
// a second give about 16.7 ms. For new pictures alone it follows the workspace's beat rate: 30
// gives about 33.3 ms. A rate of zero or less counts as 1, so there is no division by zero.
Duration WindowWorkspaceEngine::composeInterval() const {
    // New pictures alone wait for the workspace's beat, so that tiles paced below the stream whose pictures
    // come within one beat make one frame whatever the phase of their captures; any other change is drawn
    // at the stream's rate.
    const int64_t rate =
        stateCheckDue_ ? streamFPS_ : workspaceBeatRate(assignments_, placedActive(), tileState_, streamFPS_);
    return fromSeconds(1.0 / double(std::max<int64_t>(1, rate)));
}

void WindowWorkspaceEngine::scheduleCompose(uint64_t generation) {
    // With nothing to draw no tick comes before the unchanged canvas is due again, unless a change
    // comes first (markPictureChanged arms the beat then). The resend timer stays armed across passes:
    // at a steady pace of pictures no timer is cancelled and made anew for each of them.
    if (dirty_) {
        // A pass that ran past the next tick's time has that tick run at once.
        const Instant at = queue_->now();
        // With a 16.7 ms interval and the last beat at 0, a pass that ends at 10 ms has the next
        // beat at 16.7 ms. One that ends at 25 ms has it at 25 ms, and the beat after that is
        // counted from 25 ms: ticks that were missed are not made up for.
        const Instant due = lastBeat_ + composeInterval();
        armCompose(generation, due < at ? at : due);
    }
    // The wait is what remains of the resend interval since the last pass. When the last pass is
    // older than the interval, as after a long pause, the remainder is negative and counts as
    // zero.
    if (!resendTimer_) armResend(generation, std::max(0.0, kStaticResend - (now() - lastComposeAt_)));
}

void WindowWorkspaceEngine::armCompose(uint64_t generation, Instant due) {
    const Instant at = queue_->now();
    // The time is kept beside the timer so that markPictureChanged can tell whether a new change
    // is due before this beat. A time already past gives a delay of zero.
    armedBeat_ = due;
    composeTimer_ = queue_->schedule(due > at ? due - at : Duration::zero(), [weak = weak_from_this(), generation, due] {
        auto engine = weak.lock();
        if (!engine || engine->composeGeneration_ != generation) return;
        engine->composeTimer_ = nullptr;
        // Ticks keep their beat whatever a pass costs.
        engine->lastBeat_ = due;
        engine->runPass();
        // The pass may have led to other timers being started or all of them cancelled. The
        // generation differs then, and the newer chain, if there is one, goes on by itself; arming
        // here as well would have two beats run side by side.
        if (engine->composeGeneration_ == generation && engine->running_) engine->scheduleCompose(generation);
    });
}

void WindowWorkspaceEngine::armResend(uint64_t generation, double after) {
    resendTimer_ = queue_->schedule(fromSeconds(after), [weak = weak_from_this(), generation] {
        auto engine = weak.lock();
        if (!engine || engine->composeGeneration_ != generation) return;
        engine->resendTimer_ = nullptr;
        if (!engine->running_) return;
        // The unchanged canvas is due a resend interval after the last pass: a beat armed brings a pass
        // anyway, and one that came meanwhile starts the wait again (with a millisecond's slack, so that
        // it is never armed for next to nothing).
        const double since = engine->now() - engine->lastComposeAt_;
        if (engine->composeTimer_) return engine->armResend(generation, kStaticResend);
        if (since < kStaticResend - 0.001) return engine->armResend(generation, kStaticResend - since);
        // The flag makes composeTick draw although nothing is dirty. Its own test of the elapsed
        // time is not enough here: the slack above lets this callback go on up to a millisecond
        // early, when that test would still say no, and the resend would be lost until the next
        // wait is over.
        engine->resendDue_ = true;  // the unchanged canvas goes again
        engine->runPass();
        if (engine->composeGeneration_ == generation && engine->running_) engine->scheduleCompose(generation);
    });
}

void WindowWorkspaceEngine::runPass() {
    // A change during the pass leaves the next tick to the pass.
    passUnderway_ = true;
    composeTick();
    passUnderway_ = false;
}

void WindowWorkspaceEngine::markDirty() {
    // This must be set before markPictureChanged, which reads it through composeInterval: it lets
    // the change be drawn at the stream's rate instead of the slower beat. It also has the next
    // pass check the state message.
    stateCheckDue_ = true;
    markPictureChanged();
}

void WindowWorkspaceEngine::markPictureChanged(bool keyboardTile) {
    dirty_ = true;
    // In these cases setting the flag is enough. While paused nothing is drawn, during a pass
    // scheduleCompose runs after it and sees the flag, and without a resend timer the chain is not
    // set up yet; scheduleCompose arms the beat when it sets it up.
    if (!running_ || passUnderway_ || !resendTimer_) return;
    const Instant at = queue_->now();
    Instant due;
    if (keyboardTile) {
        // Now, unless the pass before was less than a stream interval ago: the beat starts again from here.
        due = std::max(at, lastBeat_ + fromSeconds(1.0 / double(std::max(1, streamFPS_))));
    } else {
        // The first beat from now on: changes that come together are drawn by one pass, as by a tick each
        // beat, and passes keep their rate. A change that is due sooner than the beat armed (one besides
        // new pictures, at the stream's rate) brings it forward.
        const Duration interval = composeInterval();
        due = lastBeat_ + interval;
        // Moves due forward by whole intervals to the first beat that is not past, rounding the
        // division up. With the last beat at 0, an interval of 33 ms and now at 70 ms, due starts
        // at 33 ms; 37 ms are missing, which makes two intervals, so the beat is at 99 ms. Taking
        // one tick off keeps a beat that falls exactly on now from being skipped.
        if (due < at && interval > Duration::zero()) due += ((at - due + interval - Duration(1)) / interval) * interval;
    }
    if (composeTimer_) {
        // A beat armed for the same time or earlier already covers this change, so the timer is
        // left alone. Many pictures within one beat therefore cost no cancelling and arming.
        if (due >= armedBeat_) return;
        std::exchange(composeTimer_, nullptr)->cancel();
    }
    armCompose(composeGeneration_, due);
}

void WindowWorkspaceEngine::scheduleRefreshTick(uint64_t generation) {
    // The next tick is armed after this one has run, so the interval counts from there and, unlike
    // the compose beat, is not held to fixed times. A pause or a stop raises the generation and
    // ends the chain.
    refreshTimer_ = queue_->schedule(fromSeconds(kRefreshInterval), [weak = weak_from_this(), generation] {
        auto engine = weak.lock();
        if (!engine || engine->refreshGeneration_ != generation) return;
        engine->refreshTick();
        if (engine->refreshGeneration_ == generation && engine->running_) engine->scheduleRefreshTick(generation);
    });
}

void WindowWorkspaceEngine::cancelTimers() {
    // Cancelling alone may come too late for a callback that is about to run. The raised
    // generations make such a callback return without touching the timers armed since.
    ++composeGeneration_;
    ++refreshGeneration_;
    if (auto timer = std::exchange(composeTimer_, nullptr)) timer->cancel();
    if (auto timer = std::exchange(resendTimer_, nullptr)) timer->cancel();
    if (auto timer = std::exchange(refreshTimer_, nullptr)) timer->cancel();
}

void WindowWorkspaceEngine::refreshTick() {
    if (running_ && services_.browser) services_.browser->scheduleRefresh(false);
}

void WindowWorkspaceEngine::scheduleFollowUpRefreshes() {
    // Changes to windows can take a moment to show in a listing, so two more are asked for, 0.6
    // and 1.6 seconds from now. These timers are not kept: cancelTimers does not reach them, they
    // fire while paused too, and each call adds a pair of its own. After a stop their listings no
    // longer arrive here, as the listener is dropped.
    for (double after : {0.6, 1.6})
        queue_->schedule(fromSeconds(after), [weak = weak_from_this()] {
            if (auto engine = weak.lock(); engine && engine->services_.browser) engine->services_.browser->scheduleRefresh(true);
        });
}

void WindowWorkspaceEngine::missionControlChanged(bool open) {
    // A report that repeats the known state changes nothing, so a watcher's report and the one
    // posted at the start can overlap without a second message to the device.
    if (stopped_ || open == missionControlOpen_) return;
    missionControlOpen_ = open;
    if (!open) {
        // The pause clock of a suspended restart starts again once the overview has gone.
        captureSet_.restartPauseClocks(now());
    }
    markDirty();
    sendWorkspaceState(true);
}

// ---- The compose pass ----

// One compositor item per tile with its dimming and the dialog drawn over it, dialog captures found
// redundant, and the pane views the device is told it now sees.

WorkspaceCompositor::Item WindowWorkspaceEngine::composeItem(const WorkspaceTileAssignment& tile,
                                                             const WorkspaceInputTargeting& targeting,
                                                             std::map<std::string, int64_t>& drawn,
                                                             std::vector<SheetDrop>& drops) const {
    // Builds what the compositor draws for one tile, in one of three ways: an overview gets a part
    // for each display, a tile that follows its dialog gets the dialog's picture alone, and any
    // other gets its window's picture with the dialog laid over it. The tile enters `drawn` only
    // when a picture was found, since the device must not be told that it sees a view while a
    // placeholder stands there.
    WorkspaceCompositor::Item item;
    item.rect = tile.rect;
    const auto state = tileState_.find(tile.tileID);
    const std::string word = state == tileState_.end() ? std::string() : state->second;
    if (tile.isOverview) {
        // Each display from its own capture, a placeholder until its first picture.
        item.dimmed = word == "paused";
        item.parts = captureSet_.overviewParts(tile, overviewLayout(tile));
        if (std::any_of(item.parts->begin(), item.parts->end(), [](const auto& part) { return part.frame.has_value(); }))
            drawn[tile.tileID] = tile.viewEpoch;
        return item;
    }
    item.dimmed = word == "offscreen" || word == "closed" || word == "paused";
    item.transform = targeting.contentTransform(tile);
    if (followsSheet(tile, targeting)) {
        // The tile's area is the dialog's own: its picture alone fills it, the placeholder until it has one.
        if (auto overlay = sheetOverlay(tile, targeting, drops)) {
            item.frame = std::move(overlay->frame);
            item.content = overlay->content;
            item.serverPicture = overlay->serverPicture;
            drawn[tile.tileID] = tile.viewEpoch;
        }
        return item;
    }
    // The picture is asked for with the tile's assignment generation, which changes when the tile
    // gets another source. A tile ID that now shows another window is thus not filled with the
    // picture of the former one.
    if (auto latest = captureSet_.latest(tile.tileID, tile.assignmentGeneration)) {
        item.frame = std::move(latest->pixels);
        item.content = latest->content;
        item.version = latest->serial;
        item.serverPicture = latest->serverPicture;
        drawn[tile.tileID] = tile.viewEpoch;
    }
    item.overlay = sheetOverlay(tile, targeting, drops);
    return item;
}

// Gives the dialog's picture and its place in the tile, or nothing when one of these is missing: a
// listing, a held dialog picture, the dialog still attached in the listing, the tile's content
// frame, or the size in points the picture was taken at. A dialog that closed since its last
// picture is therefore no longer drawn once a listing has come.
std::optional<WorkspaceCompositor::Overlay> WindowWorkspaceEngine::sheetOverlay(const WorkspaceTileAssignment& tile,
                                                                                const WorkspaceInputTargeting& targeting,
                                                                                std::vector<SheetDrop>& drops) const {
    if (!snapshot_) return std::nullopt;
    auto held = captureSet_.sheetOf(tile);
    if (!held) return std::nullopt;
    auto& latest = held->frame;
    const auto sheets = snapshot_->sheets.find(tile.windowID);
    if (sheets == snapshot_->sheets.end()) return std::nullopt;
    const auto sheet = std::find_if(sheets->second.begin(), sheets->second.end(),
                                    [&](const AttachedSheet& s) { return s.windowID == held->window; });
    const auto area = targeting.contentFrame(tile);
    if (sheet == sheets->second.end() || !area || !latest.sourcePoints) return std::nullopt;
    const WorkspaceSize captured = *latest.sourcePoints, listed = sheet->frame.size();
    // A difference of exactly the slack still passes: for a dialog listed at 400 x 300, a picture
    // of 402 x 300 is drawn and one of 403 x 300 is not. The capture to be dropped is only noted,
    // as this method is const; composeTick drops it after it has built all items.
    if (std::abs(captured.width - listed.width) > kSizeSlack || std::abs(captured.height - listed.height) > kSizeSlack) {
        // The dialog's own picture is not the dialog alone: the window's capture already draws it.
        drops.emplace_back(tile.tileID, held->window);
        return std::nullopt;
    }
    // A picture without a status is drawn. One with a status other than these three is left out of
    // this pass, but its capture is kept, so the dialog can come back with a later picture.
    const auto status = held->status;
    if (status && *status != WindowFrameStatus::complete && *status != WindowFrameStatus::idle &&
        *status != WindowFrameStatus::started)
        return std::nullopt;
    // Where the dialog lies in the captured area's own points.
    return WorkspaceCompositor::Overlay{std::move(latest.pixels),
                                        {sheet->frame.x - area->x, sheet->frame.y - area->y, listed.width, listed.height},
                                        latest.content, latest.serial, latest.serverPicture};
}

// Works out from the listing which area the tile should show if it follows the window's dialogs,
// and compares it with the area the input uses now. Without a listing, dialogs, a window frame or
// a known extent the answer is no, and the tile is drawn as the window.
bool WindowWorkspaceEngine::followsSheet(const WorkspaceTileAssignment& tile, const WorkspaceInputTargeting& targeting) const {
    if (!snapshot_) return false;
    const auto sheets = snapshot_->sheets.find(tile.windowID);
    const auto frame = targeting.windowFrames.find(tile.windowID);
    const auto extent = targeting.contentExtents.find(tile.windowID);
    if (sheets == snapshot_->sheets.end() || frame == targeting.windowFrames.end() || extent == targeting.contentExtents.end())
        return false;
    std::vector<WorkspaceRect> rects;
    for (const auto& sheet : sheets->second) rects.push_back(sheet.frame);
    // Only once the input's area is the dialog's too, so that what is drawn is where clicks go.
    return followedSheetExtent(rects, frame->second) == extent->second;
}

bool WindowWorkspaceEngine::viewNotEchoed(const std::string& tileID, int64_t viewEpoch) const {
    const auto echoed = echoedViews_.find(tileID);
    return echoed == echoedViews_.end() || echoed->second != viewEpoch;
}

WindowWorkspaceEngine::PaneViews WindowWorkspaceEngine::paneViews() const {
    // The views are taken when a pass is drawn and travel with its frame, so a frame that comes
    // back late reports the zoom it was drawn with and not a newer one. A tile without a requested
    // zoom gets an empty entry, which makes presentComposed forget its drawn view. Lifted and
    // overview tiles have no entry, so what is known of them stays as it is.
    PaneViews views;
    for (const auto& tile : assignments_) {
        if (tile.isLifted || tile.isOverview) continue;
        auto& view = views[tile.tileID];
        if (tile.requestedZoom) view = DrawnPaneView{tile.assignmentGeneration, tile.viewEpoch, *tile.requestedZoom, tile.zoom};
    }
    return views;
}

// Called when a pass gave no frame. Another pass is asked for only when the device waits for
// something that frame would have settled: a pane view not on screen yet, one to be forgotten, or
// a state message held back. Otherwise the next change or the resend draws again, so a compositor
// that keeps failing does not have the engine draw without end.
void WindowWorkspaceEngine::composeFailed(const PaneViews& views) {
    if (!running_ || stopped_) return;
    const bool undrawn = std::any_of(views.begin(), views.end(), [this](const auto& entry) {
        const auto drawn = drawnPaneViews_.find(entry.first);
        if (!entry.second) return drawn != drawnPaneViews_.end();
        return drawn == drawnPaneViews_.end() || !(drawn->second == *entry.second);
    });
    if (undrawn || paneStateAfterFrame_) markDirty();
}

// Runs on the queue for a drawn frame, within the pass or after it, so the engine may have been
// paused or stopped since. The frame is handed on first and the messages follow, because they
// speak of what is now on screen.
void WindowWorkspaceEngine::presentComposed(const PixelBuffer& frame, const std::map<std::string, int64_t>& drawn,
                                            bool unchanged, const PaneViews& views) {
    if (!running_ || stopped_) return;
    stagetrace::mark("composed");
    deliverFrame(frame, unchanged);
    for (const auto& [tile, view] : views) {
        if (!view) {
            drawnPaneViews_.erase(tile);
            continue;
        }
        const auto known = drawnPaneViews_.find(tile);
        // A view already known to be on screen asks for no new message. A pane that is merely
        // redrawn with the same zoom therefore causes no state traffic.
        if (known != drawnPaneViews_.end() && known->second == *view) continue;
        drawnPaneViews_[tile] = *view;
        paneStateAfterFrame_ = true;
    }
    // The views the device may now see, each told once.
    nlohmann::ordered_json changed = nlohmann::ordered_json::object();
    // An epoch is told when it differs from the last one told for the tile. If tile "a" is drawn
    // at epoch 4 in three frames, the first brings a workspaceView message with "a": 4 and the
    // other two bring none.
    for (const auto& [tile, epoch] : drawn)
        if (viewNotEchoed(tile, epoch)) {
            echoedViews_[tile] = epoch;
            changed[tile] = epoch;
        }
    if (!changed.empty()) sendMessage({{"type", "workspaceView"}, {"tiles", std::move(changed)}});
    // The device hears of a pane zoom on screen at most every 0.03 s; one held back comes with a later frame.
    if (!paneStateAfterFrame_) return;
    // At 60 frames a second during a zoom, a message at 0 ms is followed by a frame at about 17 ms
    // whose state is held back, and the frame at about 33 ms may send again. markDirty brings a
    // further pass even when the zoom has ended, so that what was held back is not left waiting
    // for the next change.
    if (now() - lastPaneStateAt_ >= 0.03) {
        paneStateAfterFrame_ = false;
        lastPaneStateAt_ = now();
        sendWorkspaceState(false);
    } else {
        markDirty();
    }
}

void WindowWorkspaceEngine::composeTick() {
    // The flag is taken even when the pass then does nothing, so that an old resend does not force
    // a pass after a pause.
    const bool resend = std::exchange(resendDue_, false);
    if (!running_ || !compositor_) return;
    const double at = now();
    if (dirty_ || resend || at - lastComposeAt_ >= kStaticResend) {
        const double composeStartMs = diagnosticsNowMs();
        stagetrace::mark("compose");
        // The flag is cleared before anything is drawn, not after: a change that comes during the
        // pass sets it again and gets a pass of its own. A pass that was not dirty is a resend,
        // and its frame is marked as unchanged.
        const bool unchanged = !std::exchange(dirty_, false);
        lastComposeAt_ = at;
        {
            // The captured areas are brought up to date before the targeting is read below, since
            // the update can hand the input new extents. In the other order the tiles would be
            // placed by the areas of the pass before. The frames are a copy of their own, so the
            // input may change while the update reads them.
            const std::map<uint32_t, WorkspaceRect> frames = input_.windowFrames();
            captureExtents_.update(at, {&assignments_, &snapshot_, &frames});
        }
        const WorkspaceInputTargeting targeting = input_.targeting();
        std::map<std::string, int64_t> drawn;
        std::vector<SheetDrop> drops;
        std::vector<WorkspaceCompositor::Item> items;
        items.reserve(assignments_.size());
        int64_t floats = 0, dimmed = 0, withFrame = 0;
        for (const auto& tile : assignments_) {
            // A lifted tile is left out of the canvas altogether: it gets no item and enters
            // neither the counts nor `drawn`.
            if (tile.isLifted) continue;
            items.push_back(composeItem(tile, targeting, drawn, drops));
            floats += tile.isFloat;
            dimmed += items.back().dimmed;
            withFrame += drawn.count(tile.tileID) > 0;
        }
        // Done once all items are built, because composeItem only reads the capture set. From here
        // the window's own picture alone shows the dialog.
        for (const auto& [tileID, sheetWindow] : drops) captureSet_.dropSheet(tileID, sheetWindow);
        // A frame the display server draws comes back when the server has written all of it: the pass
        // does not wait for it, and it is sent from this queue in the order drawn. The read-back hands it
        // on as its last step, so the frame's way goes on on the thread that awaited it.
        compositor_->renderCompositeThen(
            items, [weak = weak_from_this(), queue = queue_, drawn = std::move(drawn), unchanged,
                    views = paneViews()](std::optional<PixelBuffer> frame) mutable {
                // Everything the frame's report needs is held by value: by the time a read-back
                // ends, a request may have replaced the tiles. The engine is held weakly, so a
                // drawing under way does not keep it alive, and a frame that comes after its end
                // is dropped.
                auto present = [weak, drawn = std::move(drawn), unchanged, views = std::move(views)](const std::optional<PixelBuffer>& frame) {
                    auto engine = weak.lock();
                    if (!engine) return;
                    if (frame) engine->presentComposed(*frame, drawn, unchanged, views);
                    else engine->composeFailed(views);
                };
                // Within the pass (no frame drawn, or drawn by our CPU) it is presented at once; a read-back
                // comes after the pass, from another queue, though maybe on the pass's thread.
                if (queue->isCurrent()) return present(frame);
                queue->postFromEnd([present = std::move(present), frame = std::move(frame)] { present(frame); });
            });
        // The pass's own time, up to the hand-over to the compositor: a display server's drawing that
        // finishes later is not in it.
        if (services_.diagnostics)
            services_.diagnostics->recordComposite(composeStartMs, unchanged, int64_t(items.size()), floats, dimmed, withFrame,
                                                   compositor_->lastReadBackShare(),
                                                   diagnosticsNowMs());
        // New pictures alone leave the state as it was: it is checked after any other change, and at
        // least once a resend interval for what changes with time alone.
        if (stateCheckDue_ || at - stateCheckedAt_ >= kStaticResend) {
            stateCheckDue_ = false;
            stateCheckedAt_ = at;
            sendWorkspaceState(false);
        }
    }
}

// ---- Listings ----

void WindowWorkspaceEngine::leaveOwnWindowsOut() {
    // Finds the windows of this very process by its process ID and hands them to the capture set.
    // When the window service gives no stacking, the list set before stays in force, as a failed
    // query does not mean that the windows are gone.
    if (!services_.windows) return;
    const auto stacked = services_.windows->stacking();
    if (!stacked) return;
    const int32_t self = int32_t(::getpid());
    std::vector<uint32_t> own;
    for (const auto& window : *stacked)
        if (window.processID == self) own.push_back(window.windowID);
    captureSet_.setOwnWindows(std::move(own), captureHost_.inputs());
}

void WindowWorkspaceEngine::applyListing(const WindowCatalogSnapshot& snapshot) {
    // Takes a new listing through the engine in a fixed order: the catalogue, tiles that follow an
    // app, a refused request, the state and frame of each tile, and then the input and the
    // captures. A listing posted before a stop can still arrive after it and is ignored.
    if (stopped_) return;
    snapshot_ = snapshot;
    catalog_.clear();
    std::set<uint32_t> listed;
    for (const auto& entry : snapshot.windows) {
        catalog_.emplace(entry.windowID, entry);
        listed.insert(entry.windowID);
    }
    std::map<uint32_t, std::set<uint32_t>> sheets;
    for (const auto& [window, attached] : snapshot.sheets)
        for (const auto& sheet : attached) sheets[window].insert(sheet.windowID);
    input_.noteListing(now(), std::move(listed), std::move(sheets));
    windowFrames_.prune(snapshot);
    leaveOwnWindowsOut();
    // Must come after the catalogue is rebuilt, because the new window is looked up there, and
    // before the tile states are worked out, so that a tile is judged by the window it shows from
    // now on.
    retargetFollowedApps();
    // A request that came before the first listing of its windows (the receiver reads another listing)
    // is taken again once they are listed; the receiver has no reason to send it once more.
    if (lastRequest_ && refusedWindowListedNow()) {
        log("workspace: a refused window is listed now; the last request is taken again");
        // A copy is needed: applyWorkspaceRequest replaces lastRequest_ and goes on reading its
        // argument, so a reference to the stored request would point to a deleted object.
        const nlohmann::json request = *lastRequest_;
        applyWorkspaceRequest(request);
    }
    updateOverviewDisplays(false);
    // The old frames and states are taken after the request may have been applied again. The
    // comparison at the end then finds only what the listing itself changed.
    const std::map<uint32_t, WorkspaceRect> oldFrames = input_.windowFrames();
    const auto oldStates = tileState_;
    const auto displays = displayFrames();
    const double at = now();
    std::map<uint32_t, WorkspaceRect> frames;
    auto keepOldFrame = [&](uint32_t window) {
        if (auto old = oldFrames.find(window); old != oldFrames.end()) frames[window] = old->second;
    };
    for (const auto& tile : assignments_) {
        // The lookup adds an empty word for a tile that has none yet, so the branches below can
        // read and set it in place. A word that is still empty after them is removed again at the
        // end of the loop.
        std::string& state = tileState_[tile.tileID];
        auto liveOrWaiting = [&] { return captureSet_.latest(tile.tileID) ? "live" : "waiting"; };
        if (tile.isOverview) {
            keepOldFrame(tile.windowID);
        } else if (tile.displayID) {
            // A display tile becomes "closed" when its display is no longer listed. When the
            // display comes back, only "closed" is replaced, by "live" or "waiting" according to
            // whether a picture is held; other words stay.
            if (auto display = displays.find(*tile.displayID); display != displays.end()) {
                frames[tile.windowID] = display->second;
                if (state == "closed") state = liveOrWaiting();
            } else {
                state = "closed";
            }
        } else if (snapshot.noLongerShared.contains(tile.windowID)) {
            // The owner stopped sharing the window: the tile says so, and its pane stays.
            state = "closed";
        } else if (auto listed = catalog_.find(tile.windowID);
                   listed != catalog_.end() && listed->second.generation == tile.windowGeneration) {
            const auto health = captureSet_.health(tile.tileID);
            // Pictures count for more than the listing: a window listed as off screen that gave a
            // complete picture less than kRecentFrame ago stays "live" and is not brought back.
            // The time is counted from the last complete picture.
            const bool recent = health && health->lastCompleteAt && at - *health->lastCompleteAt < kRecentFrame;
            frames[tile.windowID] = sourceRect(tile).value_or(listed->second.frame);
            const bool first = restoreLedger_.emplace(tile.tileID, tile.windowID, tile.windowGeneration).second;
            if (listed->second.availability == WindowAvailability::offscreen) {
                state = recent ? "live" : "offscreen";
                // Only the first listing of this window in this tile brings it back; one minimised later stays.
                if (first && !recent && services_.bringBack) {
                    services_.bringBack(listed->second);
                    scheduleFollowUpRefreshes();
                }
            } else if (state == "offscreen" || state == "closed") {
                state = liveOrWaiting();
            }
        } else if (snapshot.existing && snapshot.existing->contains(tile.windowID) && listed == catalog_.end()) {
            // Still managed, only missing from this listing: nothing changes yet.
            keepOldFrame(tile.windowID);
        } else {
            // Reached when the window is listed under another generation, which means that its ID
            // now belongs to a different window, or when it is not listed and nothing says that it
            // still exists. The latter includes a listing that carries no set of existing windows.
            state = "closed";
        }
        if (state.empty()) tileState_.erase(tile.tileID);
    }
    // A key stays while its window keeps its generation, so a window that comes back new can be brought
    // back once more.
    std::erase_if(restoreLedger_, [&](const auto& key) {
        const auto listed = catalog_.find(std::get<1>(key));
        return listed == catalog_.end() || listed->second.generation != std::get<2>(key);
    });
    std::map<uint32_t, std::pair<int32_t, uint64_t>> owners;
    for (const auto& entry : snapshot.windows) owners[entry.windowID] = {entry.pid, entry.generation};
    // The tracker compares the watched windows with their owners in this listing and returns true
    // when its set of gone windows changed, so the line is not written again for each listing.
    // Windows 12 of generation 3 and 15 of generation 1 are written as ["12/3", "15/1"].
    if (goneTracker_.update(watches(), owners, snapshot.existing, snapshot.takenAt)) {
        std::string items;
        for (const auto& w : goneTracker_.gone)
            items += (items.empty() ? "\"" : ", \"") + std::to_string(w.window) + "/" + std::to_string(w.generation) + "\"";
        log("workspace: closed on this computer: [" + items + "]");
    }
    // The input gets the frames before the captures are reconciled, because sourceRect reads a
    // display tile's frame from the input. Tiles that came out as closed have no frame in this
    // map.
    input_.setWindowFrames(frames);
    captureSet_.reconcile(captureHost_.inputs());
    captureSet_.checkHealth(captureHost_.inputs());
    // A window whose frame changed is placed anew in its tile, though no new picture of it comes (a
    // still window whose size the listing learnt late).
    const bool geometryChanged = tileGeometryChanged(oldFrames, frames, oldStates, tileState_);
    if (geometryChanged) retuneCaptures();
    if (geometryChanged || tileState_ != oldStates) markDirty();
    sendWorkspaceState(false);
}

void WindowWorkspaceEngine::retargetFollowedApps() {
    const auto following = [](const WorkspaceTileAssignment& tile) { return tile.follow == WorkspaceSource::Follow::app; };
    // Points each tile that follows an app at that app's front window. It takes the first window
    // from the top that is on screen, is not the desktop and is listed with the tile's process ID.
    // With A (process 7), B (process 9) and C (process 7) from bottom to top, a tile of process 7
    // gets C. If none fits, the tile keeps the window it has.
    if (!services_.windows || std::none_of(assignments_.begin(), assignments_.end(), following)) return;
    const auto stacking = services_.windows->stacking();
    if (!stacking) return;
    bool changed = false;
    for (auto& tile : assignments_) {
        if (!following(tile) || !tile.isWindowTile()) continue;
        // The manager lists its windows bottom first.
        for (auto window = stacking->rbegin(); window != stacking->rend(); ++window) {
            if (!window->onScreen || window->kind == WindowKind::desktop) continue;
            const auto listed = catalog_.find(window->windowID);
            if (listed == catalog_.end() || listed->second.pid != tile.pid) continue;
            // The same window in front again changes nothing, so its capture and pictures stay.
            // Another window gets a new assignment generation, which marks the pictures of the
            // former one as no longer the tile's.
            if (window->windowID != tile.windowID) {
                tile.windowID = window->windowID;
                tile.windowGeneration = listed->second.generation;
                tile.assignmentGeneration = nextGeneration_++;
                changed = true;
            }
            break;
        }
    }
    if (!changed) return;
    // The input may hold a press that was meant for the window the tile showed before; when it
    // says so, the press is let go, so that no button or key stays down there.
    if (input_.setAssignments(assignments_)) releaseHeldInput();
}

// The frames known so far for a new request's tiles, by window ID. An overview tile gets none, as
// its made-up ID is not in the catalogue, and neither does a window or a display that is not
// listed.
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

std::set<WindowGoneTracker::Watch> WindowWorkspaceEngine::watches() const {
    // The device's own list joined with the windows that the tiles show; the set merges a window
    // named by both. Tiles that follow an app are left out, since they move on to another window
    // when theirs closes.
    std::set<WindowGoneTracker::Watch> watched = watchedByReceiver_;
    for (const auto& tile : assignments_)
        if (tile.isWindowTile() && tile.follow == WorkspaceSource::Follow::window) watched.insert({tile.windowID, tile.windowGeneration});
    return watched;
}

std::map<uint32_t, WorkspaceRect> WindowWorkspaceEngine::displayFrames() const {
    std::map<uint32_t, WorkspaceRect> frames;
    if (services_.browser)
        for (const auto& display : services_.browser->listedDisplays()) frames.emplace(display.displayID, display.frame);
    return frames;
}

// ---- The overview tile ----

// This computer's displays side by side as they are arranged, in the first overview tile's pane. The
// capture set streams each display; the pane's camera and the compose pass place them.

const WorkspaceTileAssignment* WindowWorkspaceEngine::overviewTile() const {
    // Gives null while the engine is paused, so the capture inputs then name no overview. The
    // pointer leads into assignments_ and holds only until the next request replaces the tiles.
    if (!running_) return nullptr;
    const auto found = std::find_if(assignments_.begin(), assignments_.end(), [](const auto& a) { return a.isOverview; });
    return found == assignments_.end() ? nullptr : &*found;
}

std::vector<OverviewPaneLayout::Display> WindowWorkspaceEngine::overviewDisplays() const {
    // This computer's own screens: a mirror shows nothing new, and a virtual display of this program is
    // the device's own picture.
    std::vector<OverviewPaneLayout::Display> displays;
    if (services_.browser)
        for (const auto& display : services_.browser->plainDisplays()) displays.push_back({display.displayID, display.frame});
    return displays;
}

std::optional<OverviewPaneLayout> WindowWorkspaceEngine::overviewLayout(const WorkspaceTileAssignment& tile) const {
    return overviewLayout(tile, tile.zoom, overviewDisplays());
}

std::optional<OverviewPaneLayout> WindowWorkspaceEngine::overviewLayout(const WorkspaceTileAssignment& tile,
                                                                        const WorkspacePaneZoom& zoom,
                                                                        const std::vector<OverviewPaneLayout::Display>& displays) const {
    // The pane is the tile's share of the canvas in pixels: a rectangle of (0.5, 0, 0.5, 1) on a
    // 1920 x 1080 canvas gives a pane at (960, 0) of 960 x 1080. Written as a negation, the size
    // test also turns away a value that is not a number. No displays, or no union of them, gives
    // no layout.
    if (displays.empty() || !(canvasWidth_ > 0) || !(canvasHeight_ > 0)) return std::nullopt;
    const WorkspaceRect pane{tile.rect.x * canvasWidth_, tile.rect.y * canvasHeight_, tile.rect.width * canvasWidth_,
                             tile.rect.height * canvasHeight_};
    auto layout = OverviewPaneLayout::make(displays, tile.fit, pane, zoom);
    if (!layout.unionRect) return std::nullopt;
    return layout;
}

// ---- Device input and the overview's camera ----

void WindowWorkspaceEngine::updateOverviewDisplays(bool resetOnViewChange) {
    const auto tile = std::find_if(assignments_.begin(), assignments_.end(), [](const auto& a) { return a.isOverview; });
    if (tile == assignments_.end()) {
        input_.clearOverviewCamera();
        return;
    }
    // The camera lives in the input, while the compose pass places the displays by the tile's
    // zoom. Writing the zoom back keeps the two the same, so that what is drawn agrees with where
    // clicks go. Without an overview tile the camera is cleared, and a later one does not take up
    // the old position.
    if (const auto zoom = input_.syncOverviewCamera(overviewDisplays(), *tile, resetOnViewChange)) tile->zoom = *zoom;
}

void WindowWorkspaceEngine::commitOverviewCamera() {
    const auto tile = std::find_if(assignments_.begin(), assignments_.end(), [](const auto& a) { return a.isOverview; });
    if (tile == assignments_.end()) return;
    // Each pan posts this method, so several may wait on the queue for one movement. The input
    // gives a zoom only when there is one to settle, and a call without one neither draws nor
    // retunes.
    const auto zoom = input_.settleOverviewZoom(*tile);
    if (!zoom) return;
    tile->zoom = *zoom;
    markDirty();
    retuneOverview();
    // Camera changes send at most one state message every 0.08 s.
    if (overviewStatePending_) return;
    overviewStatePending_ = true;
    queue_->schedule(fromSeconds(kCameraStateDelay), [weak = weak_from_this()] {
        auto engine = weak.lock();
        if (!engine) return;
        engine->overviewStatePending_ = false;
        if (engine->running_) engine->sendWorkspaceState(false);
    });
}

double WindowWorkspaceEngine::InputHost::now() const { return engine.now(); }

std::vector<WorkspaceRect> WindowWorkspaceEngine::InputHost::displayFrames() const {
    std::vector<WorkspaceRect> frames;
    if (engine.services_.browser)
        for (const auto& display : engine.services_.browser->listedDisplays()) frames.push_back(display.frame);
    return frames;
}

void WindowWorkspaceEngine::InputHost::focusMoved() {
    // The captures follow the new focus, and the device hears of it.
    engine.queue_->post([weak = engine.weak_from_this()] {
        auto live = weak.lock();
        if (!live || live->stopped_) return;
        live->retuneCaptures();
        live->sendWorkspaceState(true);
    });
}

void WindowWorkspaceEngine::InputHost::keyboardVerdictChanged() {
    // The device shows whether its keys reach the window.
    engine.queue_->post([weak = engine.weak_from_this()] {
        if (auto live = weak.lock(); live && !live->stopped_) live->sendWorkspaceState(false);
    });
}

void WindowWorkspaceEngine::InputHost::panesPanned() {
    engine.queue_->post([weak = engine.weak_from_this()] {
        // The input gathers the pane cameras and gives them up when they are taken. Of several
        // posts for quick pans the first can take them all, and those after it find no change and
        // cause no pass.
        if (auto live = weak.lock())
            if (applyPaneCameras(live->assignments_, live->input_.takePaneCameras())) live->markDirty();
    });
}

void WindowWorkspaceEngine::InputHost::overviewPanned() {
    engine.post([](WindowWorkspaceEngine& live) { live.commitOverviewCamera(); });
}

void WindowWorkspaceEngine::InputHost::log(std::string_view line) { engine.log(std::string(line)); }

// ---- The device's requests ----

void WindowWorkspaceEngine::handleEngineRequest(std::string type, nlohmann::json message, bool control, CurrencyCheck current) {
    post([type = std::move(type), message = std::move(message), control,
          current = std::move(current)](WindowWorkspaceEngine& engine) {
        // A stopped engine drops every request. A paused one, or one not started yet, drops all
        // but "windowFrame", and a dropped request is not kept for later. A request that comes
        // without a currency check gets one that says yes each time.
        if (engine.stopped_) return;
        // A frame request is answered even before the engine runs.
        if (!engine.running_ && type != "windowFrame") return;
        engine.handleNow(type, message, control, current ? current : CurrencyCheck([] { return true; }));
    });
}

void WindowWorkspaceEngine::handleNow(const std::string& type, const nlohmann::json& message, bool control,
                                      const CurrencyCheck& current) {
    using Handler = void (*)(WindowWorkspaceEngine&, const nlohmann::json&, bool control, const CurrencyCheck&);
    // Handlers are found by the message's type word, and an unknown word is ignored without an
    // answer. Only those that act on the computer are given the control flag, the currency check
    // or both; the others leave these arguments unnamed.
    static const std::map<std::string_view, Handler> handlers = {
        {"workspaceRequest", [](WindowWorkspaceEngine& e, const nlohmann::json& m, bool, const CurrencyCheck&) {
             e.applyWorkspaceRequest(m);
         }},
        {"workspaceFocus", [](WindowWorkspaceEngine& e, const nlohmann::json& m, bool control, const CurrencyCheck& current) {
             e.focus(m, control, current);
         }},
        {"workspaceRetry", [](WindowWorkspaceEngine& e, const nlohmann::json& m, bool, const CurrencyCheck&) { e.retry(m); }},
        {"windowFrame", [](WindowWorkspaceEngine& e, const nlohmann::json& m, bool control, const CurrencyCheck& current) {
             e.windowFrames_.handle(m, control, current);
         }},
        {"workspaceBackdropRequest",
         [](WindowWorkspaceEngine& e, const nlohmann::json& m, bool, const CurrencyCheck&) { e.backdrops_.handle(m); }},
        {"menuRequest", [](WindowWorkspaceEngine& e, const nlohmann::json& m, bool control, const CurrencyCheck&) {
             e.appMenus_.handleRequest(m, control);
         }},
        {"menuPress", [](WindowWorkspaceEngine& e, const nlohmann::json& m, bool control, const CurrencyCheck& current) {
             e.appMenus_.handlePress(m, control, current);
         }},
        {"windowAction", [](WindowWorkspaceEngine& e, const nlohmann::json& m, bool control, const CurrencyCheck& current) {
             e.windowActions_.handle(m, control, current);
         }},
    };
    const auto handler = handlers.find(type);
    if (handler == handlers.end()) return;
    // The lines it causes now are the device's.
    handling_ = handler->first;
    handler->second(*this, message, control, current);
    handling_.reset();
}

bool WindowWorkspaceEngine::refusedWindowListedNow() const {
    // Looks through the last request for a tile refused as "unavailable" whose window the new
    // listing holds in the generation the request named. Tiles refused for another reason, and
    // display or overview tiles, are passed over, as a window listing does not change their case.
    // lastRequest_ must be set, which the caller checks.
    const nlohmann::json* tiles = wire::member(*lastRequest_, "tiles");
    if (!tiles || !tiles->is_array()) return false;
    for (const auto& tile : *tiles) {
        const auto id = wire::readString(tile, "id");
        const auto refused = id ? rejected_.find(*id) : rejected_.end();
        if (refused == rejected_.end() || refused->second != "unavailable") continue;
        if (tile.contains("display") || wire::readBoolean(tile, "overview") == true) continue;
        const auto window = wire::readInteger(tile, "window");
        const auto generation = wire::readInteger(tile, "gen");
        // The range is checked before the number is narrowed: 4294967296 would otherwise become
        // window 0 and could match the wrong entry.
        if (!window || !generation || *window < 0 || *window > int64_t(UINT32_MAX)) continue;
        const auto listed = catalog_.find(uint32_t(*window));
        if (listed != catalog_.end() && int64_t(listed->second.generation) == *generation) return true;
    }
    return false;
}

void WindowWorkspaceEngine::applyWorkspaceRequest(const nlohmann::json& message) {
    static const nlohmann::json kNoTiles = nlohmann::json::array();
    // The request is kept even when its tiles are refused, so that applyListing can take it again
    // once the windows are listed.
    lastRequest_ = std::make_unique<const nlohmann::json>(message);
    const nlohmann::json* tiles = wire::member(message, "tiles");
    // The tiles so far, by ID, let the parser keep the assignment generation of a tile whose
    // source stays. They are copied because assignments_ is replaced below.
    std::map<std::string, WorkspaceTileAssignment> previous;
    for (const auto& tile : assignments_) previous.emplace(tile.tileID, tile);
    const auto displays = displayFrames();
    auto result = parseTileAssignments(tiles ? *tiles : kNoTiles,
                                       TileAssignmentInputs{catalog_, configuration_.hostID, previous, canvasWidth_,
                                                            canvasHeight_, displays, configuration_.allowFloats},
                                       nextGeneration_);
    assignments_ = std::move(result.assignments);
    rejected_ = std::move(result.rejected);
    // The device's own watch list: the first 128 entries, those naming a window and a generation.
    watchedByReceiver_.clear();
    if (const nlohmann::json* watch = wire::member(message, "watch"); watch && watch->is_array())
        for (size_t i = 0; i < std::min<size_t>(watch->size(), 128); ++i) {
            const auto window = wire::readInteger((*watch)[i], "window");
            const auto generation = wire::readInteger((*watch)[i], "gen");
            if (window && *window >= 1 && *window <= 2147483647 && generation && *generation >= 0)
                watchedByReceiver_.insert({uint32_t(*window), uint64_t(*generation)});
        }

    std::vector<AudioSourceTile> sound;
    // The accepted tiles are all handed over, floats and lifted ones included, with their process
    // and whether they show a display or the overview. The tracker works out the sources and
    // reports them through reportAudioSources.
    for (const auto& tile : assignments_) sound.push_back({tile.pid, tile.displayID, tile.isOverview});
    audioSources_.update(sound);

    // Per-tile history stays only while the tile ID stays assigned.
    auto assigned = [&](const std::string& id) {
        return std::any_of(assignments_.begin(), assignments_.end(), [&](const auto& tile) { return tile.tileID == id; });
    };
    // The test goes by the tile ID alone, so a tile that keeps its ID but gets another window
    // keeps its state word here; the reconciling below and the next listing correct it. Without
    // this clean-up a reused ID would begin with the history of a tile long gone.
    std::erase_if(tileState_, [&](const auto& entry) { return !assigned(entry.first); });
    captureSet_.keepOnly(assigned);
    std::erase_if(echoedViews_, [&](const auto& entry) { return !assigned(entry.first); });
    backdrops_.keepOnly(assigned);

    const auto frames = tileFrames(displays);
    // The request's window frames, auto-pan and tiles go to the input (the tiles' zooms settled against
    // the pane cameras first); a press held on a tile that went is let go.
    if (input_.takeRequest(assignments_, frames, WorkspaceAutoPanWire::ofRequest(message), wire::readString(message, "focus")))
        releaseHeldInput();
    // The overview's camera is brought up to date only after the input has the new tiles. The flag
    // is true here because a request can bring a new view, which may set the camera back; a
    // listing passes false, so that the user's position survives it.
    updateOverviewDisplays(true);
    markDirty();
    captureSet_.reconcile(captureHost_.inputs());
    retuneCaptures();
    // Sent last, when the captures have had their say about the tile states, and by force: the
    // device gets an answer to its request even when nothing in the state changed.
    sendWorkspaceState(true);
}

void WindowWorkspaceEngine::focus(const nlohmann::json& message, bool control, const CurrencyCheck& current) {
    const auto tile = wire::readString(message, "tile");
    // A request that does not mention "raise" means yes. Raising also needs control: with {"tile":
    // "a"} a device with control moves the focus and brings the window forward, while one without
    // it moves the focus alone.
    const bool raise = wire::readBoolean(message, "raise").value_or(true);
    // Without a raise now, the window is raised when the next key finds it unfocused.
    input_.focus(tile, raise);
    retuneCaptures();
    if (raise && control) raiseActiveWindow(current);
    sendWorkspaceState(true);
}

void WindowWorkspaceEngine::raiseActiveWindow(const CurrencyCheck& current) {
    const auto active = input_.placedActiveTile();
    if (!active || !services_.windows) return;
    const auto tile = std::find_if(assignments_.begin(), assignments_.end(), [&](const auto& a) { return a.tileID == *active; });
    // Only a tile that shows one window: a display or the overview has none to bring forward.
    if (tile == assignments_.end() || !tile->isWindowTile()) return;
    // The check is made last, right before the window comes forward, since the request may no
    // longer hold by then. A missing check counts as no here.
    if (current && current()) services_.windows->activate(tile->windowID);
}

void WindowWorkspaceEngine::retry(const nlohmann::json& message) {
    const auto tile = wire::readString(message, "tile");
    if (!tile || std::none_of(assignments_.begin(), assignments_.end(), [&](const auto& a) { return a.tileID == *tile; }))
        return;
    // A capture that runs, or restarts within its back-off, stays as it is.
    if (!captureSet_.retry(*tile)) return;
    log("workspace: tile=" + *tile + " retry asked by the receiver");
    tileState_[*tile] = "waiting";
    captureSet_.reconcile(captureHost_.inputs());
    sendWorkspaceState(true);
}

// Gathers what the device should know, writes it as text and compares that with the last text
// sent. Without force an equal text is not sent again, so callers may call this freely after
// anything that might matter. A forced message is remembered too, so an unforced call right after
// it sends nothing.
void WindowWorkspaceEngine::sendWorkspaceState(bool force) {
    WorkspaceStateFacts facts;
    {
        auto focus = input_.focusFacts();
        facts.activeTile = std::move(focus.activeTile);
        facts.hostFocus = focus.hostFocus;
    }
    facts.hostID = configuration_.hostID;
    facts.assignments = &assignments_;
    facts.tileState = &tileState_;
    facts.rejected = &rejected_;
    facts.recovery = &captureSet_.recovery();
    facts.catalog = &catalog_;
    if (snapshot_) facts.noLongerShared = &snapshot_->noLongerShared;
    facts.restorable = [this](uint32_t window, int32_t pid) { return windowFrames_.restorable(window, pid); };
    // The facts hold pointers and references to this list, to the cameras and to the engine's own
    // members, so these locals must live until the message is built. A display that is no longer
    // listed gets an empty name.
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
    // Depends on the time as well as on events, so its answer can change while nothing else does.
    // composeTick checks the state at intervals even without a change, and such a change reaches
    // the device that way.
    facts.stageManagerFailed = windowActions_.stageSwitchFailed(now());
    facts.missionControlOpen = missionControlOpen_;
    facts.windowsTakePointer = services_.windows != nullptr;
    facts.windowsTakeKeys = services_.windows != nullptr;
    const PaneCameras cameras = input_.paneCameras();
    facts.paneCameras = &cameras;
    facts.drawnPaneViews = &drawnPaneViews_;
    // The tracker may know of more gone windows than are watched now; only those still watched are
    // reported.
    for (const auto& w : watches())
        if (goneTracker_.gone.contains(w)) facts.gone.emplace_back(w.window, w.generation);
    const nlohmann::json message = workspaceStateMessage(facts);
    std::string text = workspaceStateText(message);
    if (!force && text == lastStateSent_) return;
    lastStateSent_ = std::move(text);
    sendMessage(nlohmann::ordered_json(message));
}

// ---- Captures ----

std::optional<std::string> WindowWorkspaceEngine::placedActive() const { return input_.placedActiveTile(); }

// Tells whether a tile's new picture is drawn without waiting for the workspace's beat. A tile
// alone in the workspace is, whether or not it has the focus; among several only the active one
// placed in the canvas is, and the others share a beat.
bool WindowWorkspaceEngine::drawnAtOnce(const std::string& tile) const {
    if (assignments_.size() == 1) return assignments_.front().tileID == tile;
    const auto active = placedActive();
    return active && *active == tile;
}

std::optional<WorkspaceRect> WindowWorkspaceEngine::sourceRect(const WorkspaceTileAssignment& tile) const {
    if (tile.displayID) {
        // The input's frame comes first, so that a display's picture is sized by the same frame
        // its clicks use. Before the input knows the display, the listing gives the frame.
        if (auto known = input_.windowFrame(tile.windowID)) return known;
        const auto displays = displayFrames();
        if (auto display = displays.find(*tile.displayID); display != displays.end()) return display->second;
        return std::nullopt;
    }
    const auto listed = catalog_.find(tile.windowID);
    if (listed == catalog_.end()) return std::nullopt;
    WorkspaceRect rect = listed->second.frame;
    // A picture much larger than the listed frame is the window's true size (the frame lags behind it).
    if (const auto latest = captureSet_.latest(tile.tileID); latest && latest->sourcePoints)
            if (latest->sourcePoints->width > 1.5 * rect.width || latest->sourcePoints->height > 1.5 * rect.height) {
                rect.width = latest->sourcePoints->width;
                rect.height = latest->sourcePoints->height;
            }
    return rect;
}

// Sizes a capture by how large its source appears on the canvas, zoom and rotation included, so
// that a small pane is not captured in more detail than it shows. A new canvas size, zoom or
// source frame changes the answer, which is why those places call retuneCaptures.
WorkspaceCaptureSizing::PixelSize WindowWorkspaceEngine::captureSize(const WorkspaceTileAssignment& tile) const {
    const WorkspaceRect onCanvas{tile.rect.x * canvasWidth_, tile.rect.y * canvasHeight_, tile.rect.width * canvasWidth_,
                                 tile.rect.height * canvasHeight_};
    if (const auto source = sourceRect(tile); source && source->width > 0 && source->height > 0) {
        const TileContentTransform placed{onCanvas, source->size(), tile.rotation, tile.fit, tile.zoom};
        // The display server's points are its pixels.
        std::vector<WorkspaceCaptureSizing::DisplayScale> scales;
        if (services_.browser)
            for (const auto& display : services_.browser->listedDisplays())
                scales.push_back({display.frame, int64_t(display.frame.width), int64_t(display.frame.width)});
        return WorkspaceCaptureSizing::captureSize(source->width, source->height, placed.scale(),
                                                   WorkspaceCaptureSizing::backingScale(scales, *source));
    }
    // Without a known source the pane's own size serves: a quarter of a 1366 canvas is 341.5 and
    // rounds to 342. A side is at least 2 pixels, so a very small tile still gives a usable size.
    auto side = [](double length) { return std::max<int64_t>(2, int64_t(std::llround(length))); };
    return {side(onCanvas.width), side(onCanvas.height)};
}

std::optional<uint32_t> WindowWorkspaceEngine::firstAttachedSheet(const WorkspaceTileAssignment& tile) const {
    return TileCaptureSet::firstAttachedSheet(snapshot_, tile);
}

void WindowWorkspaceEngine::retuneCaptures() {
    captureSet_.retune(captureHost_.inputs());
}

void WindowWorkspaceEngine::retuneOverview() {
    // A pan of the overview changes only what its displays need, so the window captures are left
    // alone while the camera moves.
    captureSet_.retuneOverview(captureHost_.inputs());
}

// ---- How the captures reach the engine ----

TileCaptureSet::Inputs WindowWorkspaceEngine::CaptureHost::inputs() const {
    // Most fields point at the engine's members, and the overview at one of its tiles, while the
    // flags and sizes are copies. The inputs are therefore built anew for each call on the queue
    // and must not be kept: a new request moves the tiles, and a pause would not show in the
    // copied flag.
    TileCaptureSet::Inputs inputs;
    inputs.assignments = &engine.assignments_;
    inputs.tileStates = &engine.tileState_;
    inputs.snapshot = &engine.snapshot_;
    inputs.catalog = &engine.catalog_;
    inputs.overview = engine.overviewTile();
    inputs.running = engine.running_;
    inputs.stopped = engine.stopped_;
    inputs.missionControlOpen = engine.missionControlOpen_;
    inputs.canvasWidth = engine.canvasWidth_;
    inputs.canvasHeight = engine.canvasHeight_;
    inputs.streamFPS = engine.streamFPS_;
    return inputs;
}

std::weak_ptr<void> WindowWorkspaceEngine::CaptureHost::keepAlive() { return engine.weak_from_this(); }

void WindowWorkspaceEngine::CaptureHost::picturesChanged(const std::string& tile) {
    // The tiles' pictures are what the stream captures (the display carrying the session's sound grabs
    // none but its first).
    if (engine.services_.diagnostics)
        engine.services_.diagnostics->recordCaptureFrame(StreamDiagnosticsRecorder::CaptureStatus::complete, diagnosticsNowMs());
    // A new picture asks for drawing only, not for a check of the state message, which keeps
    // steady video from building that message for each picture. drawingChanged below is for
    // changes that need both.
    engine.markPictureChanged(engine.drawnAtOnce(tile));
}

void WindowWorkspaceEngine::CaptureHost::drawingChanged() { engine.markDirty(); }

void WindowWorkspaceEngine::CaptureHost::tileStateChanged(const std::string& tile, std::string_view state) {
    // Only the word is stored. Nothing is drawn or sent here, so a change the device should hear
    // of needs stateMayHaveChanged or a later pass as well.
    engine.tileState_[tile] = std::string(state);
}

void WindowWorkspaceEngine::CaptureHost::stateMayHaveChanged() { engine.sendWorkspaceState(false); }

void WindowWorkspaceEngine::CaptureHost::followUpListings() { engine.scheduleFollowUpRefreshes(); }

void WindowWorkspaceEngine::CaptureHost::log(std::string_view line) { engine.log(std::string(line)); }

std::optional<WorkspaceRect> WindowWorkspaceEngine::CaptureHost::sourceRect(const WorkspaceTileAssignment& tile) const {
    return engine.sourceRect(tile);
}

WorkspaceCaptureSizing::PixelSize WindowWorkspaceEngine::CaptureHost::captureSize(const WorkspaceTileAssignment& tile) const {
    return engine.captureSize(tile);
}

std::map<uint32_t, WorkspaceRect> WindowWorkspaceEngine::CaptureHost::displayFrames() const { return engine.displayFrames(); }

std::optional<std::string> WindowWorkspaceEngine::CaptureHost::placedActive() const { return engine.placedActive(); }

std::vector<OverviewPaneLayout::Display> WindowWorkspaceEngine::CaptureHost::overviewDisplays() const {
    return engine.overviewDisplays();
}

std::optional<OverviewPaneLayout> WindowWorkspaceEngine::CaptureHost::overviewLayout(const WorkspaceTileAssignment& tile) const {
    return engine.overviewLayout(tile);
}

// ---- The window requests' way to the engine ----

const WorkspaceTileAssignment* WindowWorkspaceEngine::RequestHost::tile(const std::string& tileID) const {
    // The pointer leads into the engine's tiles and ends with the next request. Work that goes on
    // to another queue must keep the tile's ID or a copy and look it up again; an unknown ID gives
    // null.
    const auto& tiles = engine.assignments_;
    const auto found = std::find_if(tiles.begin(), tiles.end(), [&](const WorkspaceTileAssignment& t) { return t.tileID == tileID; });
    return found == tiles.end() ? nullptr : &*found;
}

bool WindowWorkspaceEngine::RequestHost::showsWindow(uint32_t window, uint64_t generation) const {
    const auto& tiles = engine.assignments_;
    return std::any_of(tiles.begin(), tiles.end(), [&](const WorkspaceTileAssignment& tile) {
        // The generation must match too, since an ID can come to stand for another window.
        // Displays and overviews do not count, as their IDs are made up.
        return tile.isWindowTile() && tile.windowID == window && tile.windowGeneration == generation;
    });
}

std::optional<WindowCatalogEntry> WindowWorkspaceEngine::RequestHost::listed(uint32_t window, uint64_t generation) const {
    const auto found = engine.catalog_.find(window);
    // An entry under the same ID but another generation is treated as not listed, so a request
    // made for a window that has closed does not act on the one that took over its ID.
    if (found == engine.catalog_.end() || found->second.generation != generation) return std::nullopt;
    return found->second;
}

std::optional<WindowTileCapture::Frame> WindowWorkspaceEngine::RequestHost::latestPicture(const WorkspaceTileAssignment& tile) const {
    return engine.captureSet_.latest(tile.tileID, tile.assignmentGeneration);
}

bool WindowWorkspaceEngine::RequestHost::tilePaused(const std::string& tileID) const {
    const auto state = engine.tileState_.find(tileID);
    return state != engine.tileState_.end() && state->second == "paused";
}

bool WindowWorkspaceEngine::RequestHost::running() const { return engine.running_; }

bool WindowWorkspaceEngine::RequestHost::missionControlOpen() const { return engine.missionControlOpen_; }

double WindowWorkspaceEngine::RequestHost::now() const { return engine.now(); }

void WindowWorkspaceEngine::RequestHost::sendMessage(const nlohmann::ordered_json& message) { engine.sendMessage(message); }

void WindowWorkspaceEngine::RequestHost::followUpListings() { engine.scheduleFollowUpRefreshes(); }

void WindowWorkspaceEngine::RequestHost::sendStateNow() { engine.sendWorkspaceState(true); }

void WindowWorkspaceEngine::RequestHost::log(const std::string& line) { engine.log(line); }

EngineWayBack WindowWorkspaceEngine::RequestHost::wayBack() {
    const std::weak_ptr<WindowWorkspaceEngine> weak = engine.weak_from_this();
    EngineWayBack back;
    // Brings a result back to the engine's queue from work done elsewhere. While the work runs the
    // engine is held only weakly; once posted, the job keeps it alive and runs even after a stop.
    // If the engine has gone by then, the job is dropped without notice.
    back.post = [weak](EngineWayBack::Job job) {
        if (auto alive = weak.lock()) alive->post([job = std::move(job)](WindowWorkspaceEngine&) { job(); });
    };
    back.postUnlessStopped = [weak, queue = engine.queue_](EngineWayBack::Job job) {
        // Here the test comes when the job's turn comes, not when it is posted, so a stop in
        // between still prevents it. The waiting job does not keep the engine alive.
        queue->post([weak, job = std::move(job)] {
            if (auto alive = weak.lock(); alive && !alive->stopped_) job();
        });
    };
    return back;
}

// ---- How the captured areas reach the engine ----

double WindowWorkspaceEngine::ExtentsHost::now() const { return engine.now(); }

std::optional<WindowTileCapture::Frame> WindowWorkspaceEngine::ExtentsHost::latestPicture(const WorkspaceTileAssignment& tile) const {
    return engine.captureSet_.latest(tile.tileID, tile.assignmentGeneration);
}

void WindowWorkspaceEngine::ExtentsHost::log(std::string_view line) { engine.log(std::string(line)); }

void WindowWorkspaceEngine::ExtentsHost::extentsChanged(const std::map<uint32_t, WorkspaceRect>& extents,
                                                        const std::vector<uint32_t>& changed) {
    // The input places clicks by these extents, and composeTick reads its targeting after
    // captureExtents_.update. Extents handed over during that update therefore already place the
    // tiles of the same pass.
    engine.input_.setContentExtents(extents, changed);
}

void WindowWorkspaceEngine::ExtentsHost::followUpListings() { engine.scheduleFollowUpRefreshes(); }

void WindowWorkspaceEngine::ExtentsHost::capturedAreaChanged() {
    // The captures are retuned first and the state follows by force, so the device hears of the
    // tiles after their captures have been fitted to the new area.
    engine.retuneCaptures();
    engine.sendWorkspaceState(true);
}

}  // namespace velkora
