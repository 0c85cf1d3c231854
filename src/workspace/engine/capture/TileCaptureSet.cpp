/*
 * Runs the capture streams behind the workspace's tiles: windows, displays, dialogs over tiled
 * windows and the displays of the overview tile. reconcile() compares the captures held with the
 * host's inputs, drops what no longer fits and starts what is missing; retune() adjusts running
 * streams and checkHealth() judges them. Reports from the streams are posted to the engine's
 * queue, where they are matched against the capture maps again before they count. A stream that
 * fails leaves a record whose back-off later passes obey. Every capture in the maps stands for one
 * budget slot, so whatever takes it out gives the slot back.
 */
#include "workspace/engine/capture/TileCaptureSet.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <mutex>

#include "sender/capture/CaptureStreamStopCodes.h"
#include "workspace/engine/capture/TileCaptureBudget.h"
#include "workspace/engine/capture/TilePacing.h"

namespace velkora {
namespace {

// A stream with no first frame this long after its start is replaced.
constexpr double kStallSeconds = 4.0;
// A stream the display server keeps suspended this long while its window is plainly shown gets one fresh
// stream per window state.
constexpr double kPausedOnStageSeconds = 2.0;
// One delay in seconds per restart. restartTileCapture reads up to index 4 and then gives up, so a
// shorter list would be read past its end and a longer one needs the test there changed too.
constexpr double kBackoff[] = {1.0, 2.0, 4.0, 8.0, 16.0};
// The index into this list is cut to its last entry, so its length may change freely and the last
// delay repeats.
constexpr double kOverviewBackoff[] = {1.0, 2.0, 4.0, 8.0, 16.0};
constexpr double kDefaultScale = 2;  // pixels per point of a dialog when its parent's stream gives none
// An even number itself, so a side cut down to it stays even.
constexpr int64_t kLargestSide = 4096;

// What a health pass concludes about one capture; checkHealth works it out first and acts on it
// afterwards. `nothing` stands for a stream without a first frame that still has time to deliver
// one.
enum class Verdict : uint8_t { nothing, live, paused, stalled, pausedOnStage };

// Cuts the fraction off instead of rounding: 1279.9 prints as 1279. In a pause signature this
// means that a shift within the same whole point leaves the text unchanged.
std::string integer(double value) { return std::to_string(int64_t(value)); }

std::string oneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Even pixel sides at the parent stream's density.
int64_t sheetSide(double points, double scale) {
    // Half the side is rounded and then doubled, which is what makes the result even: 301 points
    // at scale 1.5 are 451.5 pixels, the half of 225.75 rounds to 226, and the side is 452. A
    // frame without size still gives 2.
    const int64_t half = int64_t(std::llround(points * scale / 2));
    return std::clamp<int64_t>(half * 2, 2, kLargestSide);
}

// Runs each job where it is posted.
class RightHere final : public Executor {
public:
    // The job has ended by the time post() returns, on the caller's own thread, so a caller must
    // not hold a lock that the job needs.
    void post(Task task) override { task(); }
};

// The pointer leads into the inputs' own assignment list and must not be used after that list is
// gone or changed. Null when no tile has the ID.
const WorkspaceTileAssignment* findTile(const TileCaptureSet::Inputs& inputs, const std::string& tileID) {
    const auto& assignments = *inputs.assignments;
    const auto tile = std::find_if(assignments.begin(), assignments.end(), [&](const auto& a) { return a.tileID == tileID; });
    return tile == assignments.end() ? nullptr : &*tile;
}

// Stops the captures one after another: the completion of each stop starts the next, and the
// shared list keeps the rest alive until the chain ends. With an empty list `done` runs before the
// call returns; an empty `done` is allowed.
void stopFrom(std::shared_ptr<std::vector<std::shared_ptr<WindowTileCapture>>> captures, size_t index,
              std::function<void()> done) {
    if (index >= captures->size()) {
        if (done) done();
        return;
    }
    auto capture = (*captures)[index];
    // A stream that fails to stop is already detached from the engine: the next one is stopped all the same.
    capture->stop([captures, index, done = std::move(done)](std::optional<Error>) mutable {
        stopFrom(std::move(captures), index + 1, std::move(done));
    });
}

}  // namespace

// The tile captures' reports on their way to the engine's queue, in the order they came: those that
// come while one job of them waits there join it, so that a round of samples of nine tiles costs the
// queue one job, not nine.
class TileCaptureSet::HandOn final : public Executor, public std::enable_shared_from_this<HandOn> {
public:
    explicit HandOn(std::shared_ptr<Scheduler> queue) : queue_(std::move(queue)) {}
    void post(Task task) override {
        {
            std::lock_guard lock(lock_);
            // The size is tested after the job is added: 1 means the list was empty, so no run is
            // on its way and this post has to send one. Three reports in a row thus queue one run,
            // which finds all three.
            jobs_.push_back(std::move(task));
            if (jobs_.size() > 1) return;  // the job on its way runs it
        }
        // Reports come from a capture's job as it ends: the engine's job may follow it on the same thread.
        queue_->postFromEnd([self = shared_from_this()] { self->run(); });
    }

private:
    void run() {
        std::vector<Task> jobs;
        {
            std::lock_guard lock(lock_);
            // Taking the list out under the lock lets the jobs run without it. A job that posts
            // again then finds an empty list and queues a new run, instead of waiting for a lock
            // its own thread holds.
            jobs.swap(jobs_);
        }
        for (const auto& job : jobs) job();
    }

    const std::shared_ptr<Scheduler> queue_;
    std::mutex lock_;
    // Guarded by lock_. It holds jobs from the first post until run() takes them out.
    std::vector<Task> jobs_;
};

// handOn_ is made from the member queue_, as the parameter has been moved from by then; queue_
// therefore has to be declared before handOn_. The host is held by reference and must outlive the
// set.
TileCaptureSet::TileCaptureSet(std::shared_ptr<Scheduler> queue, Sources sources, Host& host)
    : queue_(std::move(queue)), sources_(std::move(sources)), host_(host), handOn_(std::make_shared<HandOn>(queue_)) {}

// Stops what is still held without waiting for it. After takeAll() the maps are empty, so nothing
// is stopped or given back twice. Reports that arrive later use this object as long as they can
// lock the host's keep-alive token, so the token must not outlast the set.
TileCaptureSet::~TileCaptureSet() {
    for (auto& [tile, capture] : captures_) capture->stop();
    for (auto& [tile, capture] : sheetCaptures_) capture->stop();
    size_t displays = 0;
    for (auto& [tile, held] : overviewCaptures_)
        for (auto& [display, capture] : held) {
            capture->stop();
            ++displays;
        }
    TileCaptureBudget::giveBack(int64_t(captures_.size() + sheetCaptures_.size() + displays));
}

// A tile without an entry reads as an empty text, which equals none of the state names compared
// here; captureDelivered logs it as "starting".
std::string TileCaptureSet::stateOf(const Inputs& inputs, const std::string& tileID) const {
    const auto state = inputs.tileStates->find(tileID);
    return state == inputs.tileStates->end() ? std::string() : state->second;
}

// Picks where samples of window captures are handled: on the configured output executor if there
// is one, or in place if there is none and the server keeps the pictures. With neither, the result
// is null and is passed on as it is.
std::shared_ptr<Executor> TileCaptureSet::windowSampleQueue() const {
    // A sample of a picture the server keeps is a few words, handled where the capture makes it: one
    // hand-off fewer for every tick of every tile.
    static const auto rightHere = std::make_shared<RightHere>();
    if (sources_.captureOutput || !sources_.serverPictures) return sources_.captureOutput;
    return rightHere;
}

// ---- What others read ----

std::optional<WindowTileCapture::Frame> TileCaptureSet::latest(const std::string& tileID,
                                                              std::optional<uint64_t> generation) const {
    const auto capture = captures_.find(tileID);
    if (capture == captures_.end() || !capture->second) return std::nullopt;
    // Until reconcile() has replaced it, the capture held under a tile's ID may still belong to
    // the tile's previous assignment. A caller that names the generation does not get that older
    // picture.
    if (generation && capture->second->assignmentGeneration() != *generation) return std::nullopt;
    return capture->second->latest();
}

std::optional<WindowTileCapture::Health> TileCaptureSet::health(const std::string& tileID) const {
    const auto capture = captures_.find(tileID);
    if (capture == captures_.end()) return std::nullopt;
    return capture->second->health();
}

// A sheet capture of an older assignment counts as absent, so its dialog is not drawn over the
// tile's new window before reconcileSheets has removed it.
std::optional<TileCaptureSet::SheetPicture> TileCaptureSet::sheetOf(const WorkspaceTileAssignment& tile) const {
    const auto held = sheetCaptures_.find(tile.tileID);
    if (held == sheetCaptures_.end() || held->second->assignmentGeneration() != tile.assignmentGeneration)
        return std::nullopt;
    auto latest = held->second->latest();
    if (!latest) return std::nullopt;
    return SheetPicture{held->second->windowID(), std::move(*latest), held->second->health().lastStatus};
}

// The returned function holds the shared store liveCaptures_ and not this object, so it may be
// called after the set is gone and does not touch the capture maps. It sees what
// publishLiveCaptures put there last.
std::function<std::optional<WindowBrowserService::LiveWindowFrame>(uint32_t)> TileCaptureSet::liveFrameSource() const {
    return [live = liveCaptures_](uint32_t windowID) -> std::optional<WindowBrowserService::LiveWindowFrame> {
        // A local copy of the map: its shared pointers keep the capture alive while the frame is
        // read, even if the set drops it meanwhile.
        const auto captures = live->get();
        const auto found = captures.find(windowID);
        if (found == captures.end()) return std::nullopt;
        if (auto frame = found->second->latest())
            if (auto pixels = frame->picture()) return WindowBrowserService::LiveWindowFrame{*pixels, frame->content};
        return std::nullopt;
    };
}

// The dialog at the front of the window's list, or nothing without a snapshot or without dialogs.
// reconcileSheets compares it with the window being captured, so another dialog moving to the
// front replaces the running sheet capture.
std::optional<uint32_t> TileCaptureSet::firstAttachedSheet(const std::optional<WindowCatalogSnapshot>& snapshot,
                                                           const WorkspaceTileAssignment& tile) {
    if (!snapshot) return std::nullopt;
    const auto found = snapshot->sheets.find(tile.windowID);
    if (found == snapshot->sheets.end() || found->second.empty()) return std::nullopt;
    return found->second.front().windowID;
}

// ---- Taking captures out ----

std::vector<std::shared_ptr<WindowTileCapture>> TileCaptureSet::takeAll() {
    // The captures leave here still running, and stopping them is up to the caller. Their slots
    // are given back here, so the caller must not give them back again.
    std::vector<std::shared_ptr<WindowTileCapture>> taken;
    for (auto& [tile, capture] : captures_) taken.push_back(std::move(capture));
    for (auto& [tile, capture] : sheetCaptures_) taken.push_back(std::move(capture));
    for (auto& [tile, held] : overviewCaptures_)
        for (auto& [display, capture] : held) taken.push_back(std::move(capture));
    // The moves above left empty pointers in the maps, so these are cleared before
    // publishLiveCaptures looks up the tiles in captures_.
    captures_.clear();
    sheetCaptures_.clear();
    overviewCaptures_.clear();
    publishLiveCaptures();
    TileCaptureBudget::giveBack(int64_t(taken.size()));
    return taken;
}

// Builds the map from window to capture anew and puts it in place of the old one. It has to run
// after each change of captures_, or the readers of liveFrameSource() go on using a dropped
// capture, which the old map also keeps alive, or miss a new one.
void TileCaptureSet::publishLiveCaptures() {
    // Window tiles only (a display's picture is no window's still); a window shown twice is read from
    // its later tile.
    std::map<uint32_t, std::shared_ptr<WindowTileCapture>> live;
    const Inputs inputs = host_.inputs();
    // Without assignments an empty map is published, which takes all captures away from the
    // readers.
    if (inputs.assignments)
        for (const auto& tile : *inputs.assignments)
            if (const auto found = captures_.find(tile.tileID); found != captures_.end() && tile.isWindowTile())
                live[tile.windowID] = found->second;
    liveCaptures_->set(std::move(live));
}

void TileCaptureSet::stopInTurn(std::vector<std::shared_ptr<WindowTileCapture>> captures, std::function<void()> done) {
    stopFrom(std::make_shared<std::vector<std::shared_ptr<WindowTileCapture>>>(std::move(captures)), 0, std::move(done));
}

// Erases the capture from the map first and stops it last, through a pointer held here. When its
// stop is reported later, captureEnded no longer finds it and ignores the report. The recovery
// record stays, so that attempts add up over several streams; a caller that wants a clean start
// erases it.
void TileCaptureSet::drop(const std::string& tileID) {
    const auto found = captures_.find(tileID);
    if (found == captures_.end()) return;
    auto capture = std::move(found->second);
    captures_.erase(found);
    publishLiveCaptures();
    TileCaptureBudget::giveBack();
    capture->stop();
}

// For a window or display tile this clears the record that holds it back and leaves the start to
// the next pass. It returns false while the tile has a capture or its back-off is still running;
// for a tile that was given up the back-off no longer counts.
bool TileCaptureSet::retry(const std::string& tileID) {
    const double at = now();
    if (captures_.contains(tileID)) return false;
    if (const auto record = recovery_.find(tileID); record != recovery_.end() && !record->second.failed && record->second.notBefore > at)
        return false;
    const auto overview = overviewCaptures_.find(tileID);
    if (overview != overviewCaptures_.end()) {
        if (!overview->second.empty()) return false;
        for (const auto& [display, retry] : overviewRetry_)
            if (retry.notBefore > at) return false;
    }
    recovery_.erase(tileID);
    // An overview starts each of its displays afresh, with no back-off left from before.
    if (overview == overviewCaptures_.end()) return true;
    std::vector<std::shared_ptr<WindowTileCapture>> stopping;
    for (auto& [display, capture] : overview->second) stopping.push_back(std::move(capture));
    overviewCaptures_.erase(overview);
    overviewRetry_.clear();
    TileCaptureBudget::giveBack(int64_t(stopping.size()));
    host_.drawingChanged();
    stopInTurn(std::move(stopping), {});
    return true;
}

// Prunes the recovery records alone; captures whose tiles have gone are taken out by reconcile().
void TileCaptureSet::keepOnly(const std::function<bool(const std::string&)>& assigned) {
    std::erase_if(recovery_, [&](const auto& entry) { return !assigned(entry.first); });
}

// Lets suspended streams wait their time anew from `at` and permits another fresh stream for a
// window state that already had one. A stream suspended since 10 s whose clock is restarted at 50
// s is replaced at 52 s at the earliest.
void TileCaptureSet::restartPauseClocks(double at) {
    for (auto& [tile, record] : recovery_)
        if (record.suspendedSince) {
            record.suspendedSince = at;
            record.pauseRestartSignature.reset();
        }
}

// ---- Window and display tiles ----

void TileCaptureSet::reconcile(const Inputs& inputs) {
    // The drops come before the starts, so the slots they free can be taken again within the same
    // pass.
    const auto& assignments = *inputs.assignments;
    // Captures no tile holds any more, of an older assignment, or of a closed window go.
    std::vector<std::string> dropped;
    // The IDs are gathered first because drop() erases from captures_, which must not happen while
    // this loop walks it.
    for (const auto& [id, capture] : captures_) {
        const WorkspaceTileAssignment* tile = findTile(inputs, id);
        if (!tile || tile->assignmentGeneration != capture->assignmentGeneration() || stateOf(inputs, id) == "closed")
            dropped.push_back(id);
    }
    for (const auto& tileID : dropped) {
        // A tile with a new assignment or a closed window does not inherit the attempts made for
        // the old stream.
        recovery_.erase(tileID);
        drop(tileID);
    }
    // The overview's displays are served before the window tiles and so take their slots first
    // when few are left. This pass also runs while the workspace is not running.
    reconcileOverview(inputs);
    // While the workspace is not running no window or display tile is started, but the sheet pass
    // is still needed: it is what drops the sheet captures then.
    if (!inputs.running) return reconcileSheets(inputs);
    const auto active = host_.placedActive();
    const auto coverage = floatCoverage(assignments);
    const double at = now();
    // Asked of the host when the first display tile needs it, so a workspace of window tiles alone
    // does without the call.
    std::map<uint32_t, WorkspaceRect> displays;
    for (const auto& tile : assignments) {
        if (tile.isOverview || captures_.contains(tile.tileID)) continue;
        if (stateOf(inputs, tile.tileID) == "closed") continue;
        // A record of an older assignment is erased and no longer counts. One that gave up, or
        // whose back-off has not run out, holds the tile back, and the tile's state is left alone
        // so that it goes on reading "failed" or "retrying".
        if (auto record = recovery_.find(tile.tileID); record != recovery_.end()) {
            if (record->second.generation != tile.assignmentGeneration) recovery_.erase(record);
            else if (record->second.failed || record->second.notBefore > at) continue;
        }
        if (tile.displayID) {
            if (displays.empty()) displays = host_.displayFrames();
            if (!displays.contains(*tile.displayID) || !sources_.windowCapture) {
                setState(tile.tileID, "waiting");
                continue;
            }
        } else {
            const auto listed = inputs.catalog->find(tile.windowID);
            if (!*inputs.snapshot || listed == inputs.catalog->end() || !sources_.windowCapture) {
                setState(tile.tileID, "waiting");
                continue;
            }
            // A window in the stage strip gets no stream. The test stands before take(), so such a
            // tile uses up no slot.
            if (listed->second.inStageStrip) {
                setState(tile.tileID, "paused");
                continue;
            }
        }
        // From here the slot belongs to this tile: startCapture puts the capture into captures_,
        // and whoever erases it there gives the slot back. Leaving the loop body between the two
        // would lose the slot.
        if (!TileCaptureBudget::take()) {
            setState(tile.tileID, "limit");
            continue;
        }
        // A tile without a state yet counts as visible, as does one in any state but "offscreen".
        const auto visible = inputs.tileStates->find(tile.tileID);
        startCapture(inputs, tile,
                     tileFrameRate(tile, active, coverage, visible == inputs.tileStates->end() || visible->second != "offscreen",
                                   inputs.streamFPS, assignments.size()));
    }
    // The sheet pass comes last because a dialog is captured only over a tile that holds a
    // capture, and the tiles started just now count as well.
    reconcileSheets(inputs);
}

void TileCaptureSet::startCapture(const Inputs& inputs, const WorkspaceTileAssignment& tile, int64_t fps) {
    // Expects the budget slot to have been taken by the caller. Pictures kept by the server are
    // asked for with window tiles alone; a display tile's samples go to the configured output
    // executor.
    auto capture = WindowTileCapture::create(tile.tileID, tile.windowID, tile.assignmentGeneration,
                                             {*queue_, WindowTileCapture::streamUpdate(), {},
                                              tile.displayID ? sources_.captureOutput : windowSampleQueue(),
                                              !tile.displayID && sources_.serverPictures});
    // The callbacks are stored in the capture, so they hold it weakly; a strong pointer would make
    // it keep itself alive. `self` is a plain pointer and may be used only while the token from
    // `alive` is locked.
    const std::weak_ptr<void> alive = host_.keepAlive();
    TileCaptureSet* const self = this;
    const std::weak_ptr<WindowTileCapture> weakCapture = capture;
    // Frames, stops, status changes and the result of the start all take this one path. Were one
    // kind posted straight to queue_, it could overtake reports that came before it.
    const std::shared_ptr<Executor> queue = handOn_;
    const std::string tileID = tile.tileID;
    const uint64_t generation = tile.assignmentGeneration;
    WindowTileCapture::Callbacks callbacks;
    // A frame is matched by tile and generation, while a stop or a status has to name the very
    // capture: the late stop of a replaced stream must not end its successor, which can have the
    // same generation.
    callbacks.onFrame = [alive, self, queue, tileID, generation] {
        queue->post([alive, self, tileID, generation] {
            if (auto held = alive.lock()) self->captureDelivered(tileID, generation);
        });
    };
    callbacks.onStop = [alive, self, queue, weakCapture, tileID](int code) {
        queue->post([alive, self, weakCapture, tileID, code] {
            auto held = alive.lock();
            auto capture = weakCapture.lock();
            if (held && capture) self->captureEnded(tileID, capture, code, true);
        });
    };
    callbacks.onStatus = [alive, self, queue, weakCapture, tileID](WindowFrameStatus status) {
        queue->post([alive, self, weakCapture, tileID, status] {
            auto held = alive.lock();
            auto capture = weakCapture.lock();
            if (held && capture) self->captureStatusChanged(tileID, capture, status);
        });
    };
    capture->setCallbacks(std::move(callbacks));
    // The capture is entered in the map before it starts, since reports for a capture that is not
    // found there are ignored.
    captures_[tile.tileID] = capture;
    publishLiveCaptures();
    setState(tile.tileID, "waiting");

    const auto size = host_.captureSize(tile);
    const auto source = host_.sourceRect(tile);
    const auto record = recovery_.find(tile.tileID);
    log("workspace: tile=" + tile.tileID + " capture start " +
        (tile.displayID ? "display=" + std::to_string(*tile.displayID)
                        : "window=" + std::to_string(tile.windowID) + " app=" + tile.bundleID) +
        " size=" + std::to_string(size.width) + "x" + std::to_string(size.height) +
        " srcPt=" + (source ? integer(source->width) + "x" + integer(source->height) : std::string("?")) +
        " canvas=" + integer(inputs.canvasWidth) + "x" + integer(inputs.canvasHeight) + " fps=" + std::to_string(fps) +
        " attempt=" + std::to_string(record == recovery_.end() ? 0 : record->second.attempts));

    // The windows to be left out concern display streams alone; setOwnWindows brings running ones
    // up to date when that list changes.
    const auto maker = tile.displayID ? WindowTileCapture::displaySource(sources_.windowCapture, *tile.displayID, ownWindows_)
                                      : WindowTileCapture::windowSource(sources_.windowCapture, tile.windowID);
    // The rate is raised to at least 1 frame a second, so the stream is not started with a rate of
    // 0.
    capture->start(maker, std::max<int64_t>(fps, 1), double(size.width), double(size.height),
                   [alive, self, queue, weakCapture, tileID](std::optional<Error> error) {
                       queue->post([alive, self, weakCapture, tileID, error] {
                           auto held = alive.lock();
                           auto capture = weakCapture.lock();
                           if (!capture) return;
                           // `held` is tested first because `self` must not be touched without it.
                           // The missing token does not end the job early, though: a stream that
                           // has started for nobody still has to be stopped below.
                           const bool current = held && self->captures_.contains(tileID) && self->captures_.at(tileID) == capture;
                           if (error && current) self->captureEnded(tileID, capture, error->code, false);
                           // A stream that started for a tile that moved on meanwhile is not kept.
                           else if (!error && !current) capture->stop();
                       });
                   });
}

// Announces each picture of the current assignment. What follows concerns the change to "live", so
// for a steady stream the call ends at the state test.
void TileCaptureSet::captureDelivered(const std::string& tileID, uint64_t generation) {
    const auto capture = captures_.find(tileID);
    if (capture == captures_.end() || capture->second->assignmentGeneration() != generation) return;
    host_.picturesChanged(tileID);
    const std::string state = stateOf(host_.inputs(), tileID);
    // A closed or offscreen tile keeps its state even when frames still arrive for it.
    if (state == "live" || state == "closed" || state == "offscreen") return;
    const auto health = capture->second->health();
    const auto record = recovery_.find(tileID);
    const int64_t attempts = record == recovery_.end() ? 0 : record->second.attempts;
    if (attempts > 0 || state == "paused")
        log("workspace: tile=" + tileID + " live again (was " + (state.empty() ? std::string("starting") : state) +
            ", attempts=" + std::to_string(attempts) + ")");
    else
        log("workspace: tile=" + tileID + " first frame after " +
            std::to_string(int64_t(health.firstCompleteAt.value_or(health.startedAt) * 1000 - health.startedAt * 1000)) + " ms");
    if (record != recovery_.end()) {
        // Pictures flow again, so the attempts made so far are forgotten. The pause signature is
        // the one thing kept: without it, a window the desktop suspends again in the same state
        // would be given one fresh stream after another.
        if (record->second.pauseRestartSignature) {
            auto kept = TileCaptureRecovery::fresh(generation);
            kept.pauseRestartSignature = record->second.pauseRestartSignature;
            record->second = kept;
        } else {
            recovery_.erase(record);
        }
    }
    setState(tileID, "live");
    host_.stateMayHaveChanged();
}

void TileCaptureSet::captureEnded(const std::string& tileID, const std::shared_ptr<WindowTileCapture>& capture, int code,
                                  bool started) {
    // The report counts only if the map still holds this very capture. Otherwise the late report
    // of a dropped stream would take down its successor and give back a slot that was already
    // returned.
    const auto found = captures_.find(tileID);
    if (found == captures_.end() || found->second != capture) return;
    log(started ? "workspace: window capture stopped tile=" + tileID + " code=" + std::to_string(code)
                : "workspace: window capture failed to start tile=" + tileID + " code=" + std::to_string(code));
    captures_.erase(found);
    publishLiveCaptures();
    TileCaptureBudget::giveBack();
    const Inputs inputs = host_.inputs();
    const WorkspaceTileAssignment* tile = findTile(inputs, tileID);
    // Chooses between closing the tile and another attempt. The listing is asked only about a
    // stream that had been running; a start that failed goes to the back-off, unless the code
    // below says that the owner stopped the sharing.
    bool sourceGone = false;
    // A window stream that ended saying its window is gone is taken at its word before the next listing
    // drops the window: the tile reads closed at once rather than reconnecting to a window that is no more.
    if (started && tile)
        sourceGone = tile->displayID ? !host_.displayFrames().contains(*tile->displayID)
                                     : code == ENOENT || !inputs.catalog->contains(tile->windowID);
    // A sharing the owner stopped is not started again behind the owner's back, however its stream ended.
    if (code == kCaptureStoppedByUser) {
        log("workspace: tile=" + tileID + " is no longer shared by this computer's owner; its capture is not restarted");
        // Without a tile this stays false, because the closed branch below reads the tile.
        sourceGone = tile != nullptr;
    }
    if (sourceGone) {
        setState(tileID, "closed");
        if (!tile->displayID) host_.followUpListings();
    }
    else restartTileCapture(inputs, tileID, (started ? "stopped code=" : "start failed code=") + std::to_string(code));
    host_.drawingChanged();
    host_.stateMayHaveChanged();
}

void TileCaptureSet::restartTileCapture(const Inputs& inputs, const std::string& tileID, const std::string& reason) {
    // Expects the tile's capture to be out of captures_ already, since reconcile() passes over
    // tiles that hold one. A first failure creates the record here; generation 0 is noted if the
    // tile is no longer assigned.
    auto& record = recovery_[tileID];
    const WorkspaceTileAssignment* tile = findTile(inputs, tileID);
    record.generation = tile ? tile->assignmentGeneration : 0;
    const int64_t n = record.attempts;
    record.attempts = n + 1;
    // The suspension belonged to the stream that ended. Left in place, it would make checkHealth
    // take the next stream for a paused one before it had reported anything.
    record.suspendedSince.reset();
    ++restarts_;
    // n is the count before this restart: n = 0 waits 1 s, n = 2 waits 4 s, n = 4 waits 16 s, and
    // n = 5 gives up. The test also keeps the index within kBackoff.
    if (n > 4) {
        record.failed = true;
        setState(tileID, "failed");
        log("workspace: tile=" + tileID + " " + reason + ": gave up after " + std::to_string(n) + " restarts");
        return;
    }
    const double delay = kBackoff[n];
    record.notBefore = now() + delay;
    setState(tileID, "retrying");
    log("workspace: tile=" + tileID + " " + reason + ": restart #" + std::to_string(n + 1) + " in " + oneDecimal(delay) + " s");
    // The pass is set 0.05 s past notBefore, as reconcile() still skips the tile while notBefore
    // lies ahead: for a delay of 1 s it runs 1.05 s from now. The inputs are fetched when it
    // fires, because tiles may have changed by then.
    queue_->schedule(fromSeconds(delay + 0.05), [alive = host_.keepAlive(), self = this] {
        if (auto held = alive.lock()) {
            self->reconcile(self->host_.inputs());
            self->host_.stateMayHaveChanged();
        }
    });
}

void TileCaptureSet::retune(const Inputs& inputs) {
    // Brings running streams to the size and rate wanted now, in place and without a restart, the
    // overview's displays first.
    retuneOverview(inputs);
    const auto& assignments = *inputs.assignments;
    const auto active = host_.placedActive();
    const auto coverage = floatCoverage(assignments);
    for (const auto& tile : assignments) {
        const auto found = captures_.find(tile.tileID);
        if (found == captures_.end()) continue;
        const auto& capture = found->second;
        const auto state = inputs.tileStates->find(tile.tileID);
        const bool visible = state == inputs.tileStates->end() || state->second != "offscreen";
        const int64_t fps = tileFrameRate(tile, active, coverage, visible, inputs.streamFPS, assignments.size());
        const auto size = host_.captureSize(tile);
        // A capture without a stream yet, or one already asked to stop, is passed over; once it
        // has a stream, a later pass adjusts it.
        if (!capture->hasStream() || capture->stopRequested()) continue;
        const auto wanted = TileCaptureSettings::make(fps, double(size.width), double(size.height));
        // Noted even if the stream already runs with these settings, so that a different request
        // made earlier does not remain the last one.
        capture->setRequested(wanted);
        // Compared with what the pass asks for, so a pass right after a pass starts nothing.
        if (capture->applied() == wanted) continue;
        runRetune(capture, true);
    }
}

void TileCaptureSet::setOwnWindows(std::vector<uint32_t> windows, const Inputs& inputs) {
    // Sorted lists make the comparison independent of the order the windows come in: the same
    // windows listed differently touch no stream.
    std::sort(windows.begin(), windows.end());
    if (windows == ownWindows_) return;
    // Stored before the streams are told, as display streams started later take their list from
    // here. Those running now are updated below, both of display tiles and of the overview.
    ownWindows_ = std::move(windows);
    for (const auto& tile : *inputs.assignments)
        if (const auto found = captures_.find(tile.tileID); tile.displayID && found != captures_.end())
            found->second->excludeWindows(ownWindows_);
    for (const auto& [tile, displays] : overviewCaptures_)
        for (const auto& [display, capture] : displays) capture->excludeWindows(ownWindows_);
}

void TileCaptureSet::runRetune(const std::shared_ptr<WindowTileCapture>& capture, bool logFailure) {
    // The result is brought back to the engine's queue before it touches the counter. The callback
    // keeps the tile's ID for the log, not the capture, which may have been dropped by then.
    capture->retune([alive = host_.keepAlive(), queue = queue_, self = this, tile = capture->tileID(),
                     logFailure](TileRetuneOutcome outcome, int64_t applied) {
        queue->post([alive, self, tile, logFailure, outcome, applied] {
            const auto held = alive.lock();
            if (!held) return;
            // A negative count is taken as 0; converted to unsigned as it is, -1 would add a huge
            // number.
            self->reconfigurations_ += uint64_t(std::max<int64_t>(applied, 0));
            if (logFailure && outcome.kind == TileRetuneKind::failed)
                self->log("workspace: tile=" + tile + " capture retune failed code=" + std::to_string(outcome.code));
        });
    });
}

// ---- Health: stalls, suspended streams and the window overview ----
// A stream with no first frame 4 s after its start is replaced, one the display server keeps suspended
// reads "paused", and while the window overview is open every tile without pictures or with a suspended
// stream reads "paused" and nothing is restarted. A stream kept suspended 2 s while its window is plainly
// shown gets one fresh stream per window state.

std::string TileCaptureSet::pauseSignature(const Inputs& inputs, uint32_t windowID) {
    // Puts the window's listed state into a text, so that equal texts mean the desktop shows the
    // window as it did before. An active window outside the strip, at 10,20 and 800 by 600 in
    // size, gives "visible false true 10,20 800x600". An unlisted window gets a fixed text of the
    // same form.
    const auto listed = inputs.catalog->find(windowID);
    if (listed == inputs.catalog->end()) return "gone false false 0,0 0x0";
    const WindowCatalogEntry& entry = listed->second;
    const WorkspaceRect& f = entry.frame;
    return std::string(entry.availability == WindowAvailability::visible ? "visible" : "offscreen") + " " +
           (entry.inStageStrip ? "true" : "false") + " " + (entry.isActive ? "true" : "false") + " " + integer(f.x) + "," +
           integer(f.y) + " " + integer(f.width) + "x" + integer(f.height);
}

// Reads one clock value for the whole pass and collects the changes, so the host is notified once
// at the end, however many tiles changed state.
void TileCaptureSet::checkHealth(const Inputs& inputs) {
    const double at = now();
    bool changed = false;
    for (const auto& tile : *inputs.assignments) {
        const auto found = captures_.find(tile.tileID);
        // A capture of an older assignment is not judged here; reconcile() replaces it.
        if (found == captures_.end() || found->second->assignmentGeneration() != tile.assignmentGeneration) continue;
        const std::shared_ptr<WindowTileCapture> capture = found->second;
        const auto health = capture->health();
        const auto record = recovery_.find(tile.tileID);
        const bool suspended = record != recovery_.end() && record->second.suspendedSince.has_value();
        const bool framed = health.firstCompleteAt.has_value();
        // A display tile counts as on the stage throughout; a window does so when the listing
        // shows it visible and outside the stage strip.
        bool onStage = true;
        if (!tile.displayID) {
            const auto listed = inputs.catalog->find(tile.windowID);
            onStage = listed != inputs.catalog->end() && listed->second.availability == WindowAvailability::visible &&
                      !listed->second.inStageStrip;
        }
        // With the window overview closed, a stream started at 100 s without a frame gives
        // `nothing` at 103 s and `stalled` from 104 s. One suspended since 200 s gives `paused` at
        // 201 s and, if it is on the stage, `pausedOnStage` from 202 s.
        Verdict verdict = Verdict::nothing;
        if (inputs.missionControlOpen) verdict = !suspended && framed ? Verdict::live : Verdict::paused;
        else if (!suspended) verdict = framed ? Verdict::live : at - health.startedAt >= kStallSeconds ? Verdict::stalled : Verdict::nothing;
        else if (onStage && at - *record->second.suspendedSince >= kPausedOnStageSeconds) verdict = Verdict::pausedOnStage;
        else verdict = Verdict::paused;

        const std::string state = stateOf(inputs, tile.tileID);
        switch (verdict) {
        case Verdict::nothing: break;
        case Verdict::live:
            // Having counted a first frame is not enough: without a picture to draw, the tile does
            // not turn "live".
            if (state != "live" && state != "offscreen" && state != "closed" && capture->latest()) {
                setState(tile.tileID, "live");
                changed = true;
            }
            break;
        case Verdict::paused:
            // A window the listing shows minimised or closed reads so, not as a stream held up.
            if (state != "paused" && state != "offscreen" && state != "closed") {
                setState(tile.tileID, "paused");
                changed = true;
            }
            break;
        case Verdict::stalled:
            log("workspace: tile=" + tile.tileID + " stalled (status=" +
                (health.lastStatus ? std::to_string(int(*health.lastStatus)) : std::string("none")) +
                " frames=" + std::to_string(health.completeFrames) + " after " + integer(at - health.startedAt) + " s)");
            // The capture has to go before the restart is arranged. The loop walks the
            // assignments, so erasing from captures_ here does not disturb it.
            drop(tile.tileID);
            restartTileCapture(inputs, tile.tileID, "stalled");
            changed = true;
            break;
        case Verdict::pausedOnStage: {
            const std::string signature = pauseSignature(inputs, tile.windowID);
            // The last fresh stream was started for this same window state and is suspended too,
            // so another would gain nothing. The next one waits until the signature differs.
            if (record->second.pauseRestartSignature == signature) {
                if (state != "paused") {
                    log("workspace: tile=" + tile.tileID + " stays paused: the desktop keeps window " + std::to_string(tile.windowID) +
                        " paused; resumes when it changes or sends frames");
                    setState(tile.tileID, "paused");
                    changed = true;
                }
                break;
            }
            log("workspace: tile=" + tile.tileID + " paused by the desktop though on the stage: one fresh stream (" + signature + ")");
            // Noted before the restart and kept by it, since restartTileCapture clears the
            // suspension but not the signature. `record` stays usable here because drop() does not
            // touch recovery_.
            record->second.pauseRestartSignature = signature;
            drop(tile.tileID);
            restartTileCapture(inputs, tile.tileID, "paused on stage");
            changed = true;
            break;
        }
        }
    }
    if (changed) {
        host_.drawingChanged();
        host_.stateMayHaveChanged();
    }
}

void TileCaptureSet::captureStatusChanged(const std::string& tileID, const std::shared_ptr<WindowTileCapture>& capture,
                                          WindowFrameStatus status) {
    const auto found = captures_.find(tileID);
    if (found == captures_.end() || found->second != capture) return;
    if (status == WindowFrameStatus::suspended) {
        auto record = recovery_.find(tileID);
        // The first report of a suspension sets the clock and repeated ones leave it alone;
        // otherwise each repeat would push the 2 s limit further away.
        if (record == recovery_.end() || !record->second.suspendedSince) {
            log("workspace: tile=" + tileID + " window=" + std::to_string(capture->windowID()) +
                " paused by the desktop (suspended or hidden)");
            if (record == recovery_.end())
                record = recovery_.emplace(tileID, TileCaptureRecovery::fresh(capture->assignmentGeneration())).first;
            record->second.suspendedSince = now();
        }
    } else if (auto record = recovery_.find(tileID); record != recovery_.end()) {
        // Any other status ends the suspension. The attempts and the pause signature stay in the
        // record until a frame arrives.
        record->second.suspendedSince.reset();
    }
    // Health is judged at once, so the tile's state follows the new status without waiting for the
    // next round.
    checkHealth(host_.inputs());
}

// ---- Dialogs over tiled windows ----
// A window's own picture never holds the dialogs an application opens over it (each is a window of its
// own), so while a tiled window has one the set captures the first dialog the listing shows over it and
// the compositor draws that picture over the tile. Every sheet capture holds one slot of the capture
// budget; each drop gives it back once, after checking it is still the tile's own.

void TileCaptureSet::reconcileSheets(const Inputs& inputs) {
    const auto& assignments = *inputs.assignments;
    const auto& snapshot = *inputs.snapshot;
    std::vector<std::string> dropped;
    for (const auto& [id, capture] : sheetCaptures_) {
        const WorkspaceTileAssignment* tile = findTile(inputs, id);
        // A sheet capture lasts as long as its tile's own capture does and its dialog stays first
        // in the list. Without a snapshot there is no first dialog, which equals no window ID, so
        // all sheet captures go.
        const bool keep = inputs.running && tile && captures_.contains(id) &&
                          capture->assignmentGeneration() == tile->assignmentGeneration &&
                          firstAttachedSheet(snapshot, *tile) == capture->windowID();
        if (!keep) dropped.push_back(id);
    }
    for (const auto& tileID : dropped) {
        auto capture = std::move(sheetCaptures_.at(tileID));
        sheetCaptures_.erase(tileID);
        TileCaptureBudget::giveBack();
        host_.drawingChanged();
        capture->stop();
    }
    // A dialog drawn by its window's own capture stays without one of its own while it is listed.
    std::erase_if(sheetInTree_, [&](uint32_t sheet) {
        // Without a listing no dialog counts as listed and all of them are forgotten. One that its
        // window's picture does show may then be captured again until dropSheet takes it out.
        if (!snapshot) return true;
        return std::none_of(snapshot->sheets.begin(), snapshot->sheets.end(), [&](const auto& listed) {
            return std::any_of(listed.second.begin(), listed.second.end(),
                               [&](const AttachedSheet& s) { return s.windowID == sheet; });
        });
    });
    // The drops above have to happen in any case; starting needs a running workspace and a capture
    // source.
    if (!inputs.running || !sources_.windowCapture) return;
    const auto active = host_.placedActive();
    const auto coverage = floatCoverage(assignments);
    for (const auto& tile : assignments) {
        if (tile.displayID || tile.isOverview || sheetCaptures_.contains(tile.tileID) || !captures_.contains(tile.tileID)) continue;
        if (!snapshot) continue;
        const auto sheets = snapshot->sheets.find(tile.windowID);
        if (sheets == snapshot->sheets.end() || sheets->second.empty()) continue;
        const AttachedSheet& sheet = sheets->second.front();
        // Just the front dialog is considered. If its start failed before, or its window's picture
        // already shows it, the tile goes without a sheet capture even when more dialogs are
        // listed behind it.
        if (sheetFailed_.contains(sheet.windowID) || sheetInTree_.contains(sheet.windowID)) continue;
        // Without a free slot the window is shown without its dialog. The tile's state does not
        // become "limit", as its own capture runs, and the next pass tries again.
        if (!TileCaptureBudget::take()) continue;
        startSheetCapture(inputs, tile, sheet, active, coverage);
    }
}

void TileCaptureSet::startSheetCapture(const Inputs& inputs, const WorkspaceTileAssignment& tile, const AttachedSheet& sheet,
                                       const std::optional<std::string>& active, const std::map<std::string, double>& coverage) {
    // Made under the tile's ID but with the dialog's window ID: later checks find the capture by
    // its tile and then compare the window. The caller has already taken the slot.
    auto capture = WindowTileCapture::create(tile.tileID, sheet.windowID, tile.assignmentGeneration,
                                             {*queue_, WindowTileCapture::streamUpdate(), {}, windowSampleQueue(),
                                              sources_.serverPictures});
    const std::weak_ptr<void> alive = host_.keepAlive();
    TileCaptureSet* const self = this;
    const std::weak_ptr<WindowTileCapture> weakCapture = capture;
    const std::shared_ptr<Scheduler> queue = queue_;
    WindowTileCapture::Callbacks callbacks;
    // A dialog's frame asks for a redraw and leaves the tile's state alone; that state follows the
    // window's own capture.
    callbacks.onFrame = [alive, self, queue] {
        queue->post([alive, self] {
            if (auto held = alive.lock()) self->host_.drawingChanged();
        });
    };
    // Any status but idle and started may mean that the dialog changed or went away, so besides
    // the redraw new listings are asked for.
    callbacks.onStatus = [alive, self, queue](WindowFrameStatus status) {
        if (status == WindowFrameStatus::idle || status == WindowFrameStatus::started) return;
        queue->post([alive, self] {
            auto held = alive.lock();
            if (!held || self->host_.inputs().stopped) return;
            self->host_.drawingChanged();
            self->host_.followUpListings();
        });
    };
    // The code is not looked at. Unlike a failed start, a stop does not mark the dialog as failed,
    // so a later pass may capture it again if it is still listed.
    callbacks.onStop = [alive, self, queue, weakCapture](int) {
        queue->post([alive, self, weakCapture] {
            auto held = alive.lock();
            auto capture = weakCapture.lock();
            if (held && capture) self->sheetCaptureStopped(capture);
        });
    };
    capture->setCallbacks(std::move(callbacks));
    sheetCaptures_[tile.tileID] = capture;

    const auto source = host_.sourceRect(tile);
    // Gives the dialog the pixel density of its parent: a window captured 1600 pixels wide from
    // 800 points has scale 2, so a dialog of 300 by 200 points is captured at 600 by 400. The
    // width test also keeps the division from a zero divisor.
    const double scale =
        source && source->width > 0 ? double(host_.captureSize(tile).width) / source->width : kDefaultScale;
    const int64_t width = sheetSide(sheet.frame.width, scale), height = sheetSide(sheet.frame.height, scale);
    const int64_t fps = tileFrameRate(tile, active, coverage, true, inputs.streamFPS, inputs.assignments->size());
    capture->start(WindowTileCapture::windowSource(sources_.windowCapture, sheet.windowID), std::max<int64_t>(fps, 1),
                   double(width), double(height), [alive, self, queue, weakCapture](std::optional<Error> error) {
                       queue->post([alive, self, weakCapture, error] {
                           auto capture = weakCapture.lock();
                           if (!capture) return;
                           auto held = alive.lock();
                           // Stays false when the host is gone or stopped, so that a stream which
                           // starts after that is stopped again below.
                           bool current = false;
                           if (held && !self->host_.inputs().stopped) {
                               const auto mine = self->sheetCaptures_.find(capture->tileID());
                               current = mine != self->sheetCaptures_.end() && mine->second == capture;
                           }
                           if (error && current) self->sheetCaptureFailed(capture, error->code);
                           // A stream that started for a dialog the tile no longer shows is not kept.
                           else if (!error && !current) capture->stop();
                       });
                   });
}

void TileCaptureSet::sheetCaptureFailed(const std::shared_ptr<WindowTileCapture>& capture, int code) {
    const auto held = sheetCaptures_.find(capture->tileID());
    if (held == sheetCaptures_.end() || held->second != capture) return;
    log("workspace: sheet capture failed tile=" + capture->tileID() + " code=" + std::to_string(code));
    sheetCaptures_.erase(held);
    // Remembered by window, so that the passes that follow do not start the same dialog's capture
    // over and over.
    sheetFailed_.insert(capture->windowID());
    TileCaptureBudget::giveBack();
}

// The stream has already ended, so stop() is not called; the redraw takes the dialog's last
// picture off the tile.
void TileCaptureSet::sheetCaptureStopped(const std::shared_ptr<WindowTileCapture>& capture) {
    const auto held = sheetCaptures_.find(capture->tileID());
    if (held == sheetCaptures_.end() || held->second != capture) return;
    sheetCaptures_.erase(held);
    TileCaptureBudget::giveBack();
    host_.drawingChanged();
}

// For a dialog that already appears in its window's picture: its own capture goes, and
// sheetInTree_ keeps reconcileSheets from starting it again. Nothing happens if the tile captures
// a different dialog by now.
void TileCaptureSet::dropSheet(const std::string& tileID, uint32_t sheetWindow) {
    const auto held = sheetCaptures_.find(tileID);
    if (held == sheetCaptures_.end() || held->second->windowID() != sheetWindow) return;
    if (sheetInTree_.insert(sheetWindow).second)
        log("workspace: sheet " + std::to_string(sheetWindow) +
            " is drawn by its window's capture; no separate sheet capture");
    auto capture = std::move(held->second);
    sheetCaptures_.erase(held);
    TileCaptureBudget::giveBack();
    host_.drawingChanged();
    capture->stop();
}

// ---- The overview tile ----
// This computer's displays side by side as they are arranged, each captured whole by a display stream of
// its own that the compositor draws where the display lies in the tile's pane. The pass keeps one stream
// per display of the first overview tile within the capture budget; a display shown in the pane at its
// zoom streams at the tile's rate, one scrolled out of it at 1 frame a second, and a zoom that changes
// that retunes the running stream in place. A stream that fails to start or stops is dropped and started
// again by the first pass 1, 2, 4, 8 and then every 16 s later, until its display delivers.

std::map<uint32_t, OverviewPaneCapturePlan::Request> TileCaptureSet::overviewCapturePlan(
    const Inputs& inputs, const WorkspaceTileAssignment& tile, const OverviewPaneLayout& layout) const {
    const auto& assignments = *inputs.assignments;
    // The rate is worked out as for a visible tile; the plan then settles the rate of each display
    // from it.
    const int64_t fps = tileFrameRate(tile, host_.placedActive(), floatCoverage(assignments), true, inputs.streamFPS,
                                      assignments.size());
    // The display server's points are its pixels.
    std::map<uint32_t, double> backing;
    for (const auto& display : layout.displays) backing[display.id] = 1;
    return OverviewPaneCapturePlan::requests(layout, backing, fps);
}

// Takes out one display's stream and leaves overviewRetry_ alone, so the display's back-off
// outlasts the drop. A tile or display that is not held is passed over.
void TileCaptureSet::dropOverviewCapture(const std::string& tileID, uint32_t displayID) {
    const auto tile = overviewCaptures_.find(tileID);
    if (tile == overviewCaptures_.end()) return;
    const auto found = tile->second.find(displayID);
    if (found == tile->second.end()) return;
    auto capture = std::move(found->second);
    tile->second.erase(found);
    // A tile's entry goes with its last display, so no empty entry is left behind.
    if (tile->second.empty()) overviewCaptures_.erase(tile);
    TileCaptureBudget::giveBack();
    host_.drawingChanged();
    capture->stop();
}

void TileCaptureSet::reconcileOverview(const Inputs& inputs) {
    const WorkspaceTileAssignment* tile = inputs.overview;
    // Without an overview tile this stays empty and all overview captures are dropped below.
    std::set<uint32_t> wanted;
    if (tile)
        for (const auto& display : host_.overviewDisplays()) wanted.insert(display.id);
    // Gathered first because dropOverviewCapture erases from both levels of the map being walked.
    std::vector<std::pair<std::string, uint32_t>> dropped;
    for (const auto& [tileID, displays] : overviewCaptures_)
        for (const auto& [displayID, capture] : displays)
            if (!tile || tile->tileID != tileID || capture->assignmentGeneration() != tile->assignmentGeneration ||
                !wanted.contains(displayID))
                dropped.emplace_back(tileID, displayID);
    for (const auto& [tileID, displayID] : dropped) dropOverviewCapture(tileID, displayID);
    if (!tile || !sources_.windowCapture) return;
    const auto layout = host_.overviewLayout(*tile);
    if (!layout) return;
    const auto plan = overviewCapturePlan(inputs, *tile, *layout);
    const double at = now();
    bool limited = false;
    for (const auto& display : layout->displays) {
        // Looking the tile up this way may create an empty entry for it, which is removed after
        // the loop if nothing was started.
        if (overviewCaptures_[tile->tileID].contains(display.id)) continue;
        if (auto retry = overviewRetry_.find(display.id); retry != overviewRetry_.end() && retry->second.notBefore > at) continue;
        const auto request = plan.find(display.id);
        if (request == plan.end()) continue;
        if (!TileCaptureBudget::take()) {
            // The loop goes on after a refusal and just notes it, since the tile's state is
            // settled once for all displays at the end.
            limited = true;
            continue;
        }
        startOverviewCapture(*tile, display.id, request->second);
    }
    if (overviewCaptures_[tile->tileID].empty()) overviewCaptures_.erase(tile->tileID);
    bool live = false;
    if (const auto held = overviewCaptures_.find(tile->tileID); held != overviewCaptures_.end())
        live = std::any_of(held->second.begin(), held->second.end(), [](const auto& entry) { return entry.second->latest().has_value(); });
    // One display with a picture is enough for "live", even if another found no slot. "waiting"
    // covers the rest, such as streams without a first frame and displays in their back-off.
    setState(tile->tileID, live ? "live" : limited ? "limit" : "waiting");
}

void TileCaptureSet::startOverviewCapture(const WorkspaceTileAssignment& tile, uint32_t displayID,
                                          const OverviewPaneCapturePlan::Request& request) {
    // The display's ID takes the place of the window ID, so windowID() of such a capture names a
    // display. The caller has already taken the slot.
    auto capture = WindowTileCapture::create(tile.tileID, displayID, tile.assignmentGeneration,
                                             {*queue_, WindowTileCapture::streamUpdate(), {}, sources_.captureOutput});
    const std::weak_ptr<void> alive = host_.keepAlive();
    TileCaptureSet* const self = this;
    const std::weak_ptr<WindowTileCapture> weakCapture = capture;
    const std::shared_ptr<Scheduler> queue = queue_;
    WindowTileCapture::Callbacks callbacks;
    // Several captures share one overview tile and its generation, so a frame has to carry its own
    // capture to be matched.
    callbacks.onFrame = [alive, self, queue, weakCapture, displayID] {
        queue->post([alive, self, weakCapture, displayID] {
            auto held = alive.lock();
            auto capture = weakCapture.lock();
            if (held && capture) self->overviewDisplayLive(capture, displayID);
        });
    };
    callbacks.onStop = [alive, self, queue, weakCapture, displayID](int code) {
        queue->post([alive, self, weakCapture, displayID, code] {
            auto held = alive.lock();
            auto capture = weakCapture.lock();
            if (held && capture) self->restartOverviewDisplay(capture, displayID, "stopped code=" + std::to_string(code));
        });
    };
    capture->setCallbacks(std::move(callbacks));
    // Entered before the start, because isCurrentOverview turns away reports of a capture it does
    // not find here.
    overviewCaptures_[tile.tileID][displayID] = capture;
    log("workspace: tile=" + tile.tileID + " overview capture start display=" + std::to_string(displayID) +
        " size=" + std::to_string(request.size.width) + "x" + std::to_string(request.size.height) +
        " fps=" + std::to_string(request.fps));
    capture->start(WindowTileCapture::displaySource(sources_.windowCapture, displayID, ownWindows_), std::max<int64_t>(request.fps, 1),
                   double(request.size.width), double(request.size.height),
                   [alive, self, queue, weakCapture, displayID](std::optional<Error> error) {
                       queue->post([alive, self, weakCapture, displayID, error] {
                           auto capture = weakCapture.lock();
                           if (!capture) return;
                           auto held = alive.lock();
                           const bool current = held && self->isCurrentOverview(capture, displayID);
                           if (error && current)
                               self->restartOverviewDisplay(capture, displayID, "start failed code=" + std::to_string(error->code));
                           // A stream that started for a display the tile no longer shows is not kept.
                           else if (!error && !current) capture->stop();
                       });
                   });
}

// The test that overview reports pass before they change anything. The pointer is compared, not
// just the display's ID, which tells the late report of a replaced stream from one of its
// successor.
bool TileCaptureSet::isCurrentOverview(const std::shared_ptr<WindowTileCapture>& capture, uint32_t displayID) const {
    if (host_.inputs().stopped) return false;
    const auto tile = overviewCaptures_.find(capture->tileID());
    if (tile == overviewCaptures_.end()) return false;
    const auto held = tile->second.find(displayID);
    return held != tile->second.end() && held->second == capture;
}

void TileCaptureSet::overviewDisplayLive(const std::shared_ptr<WindowTileCapture>& capture, uint32_t displayID) {
    if (!isCurrentOverview(capture, displayID)) return;
    host_.picturesChanged(capture->tileID());
    // A delivered picture ends the display's back-off, so a later failure begins with a new
    // record.
    overviewRetry_.erase(displayID);
    if (stateOf(host_.inputs(), capture->tileID()) == "live") return;
    setState(capture->tileID(), "live");
    host_.stateMayHaveChanged();
}

// Unlike restartTileCapture, this schedules no pass and does not give up after a number of
// attempts: it drops the stream and notes the earliest time at which reconcileOverview may start
// it again.
void TileCaptureSet::restartOverviewDisplay(const std::shared_ptr<WindowTileCapture>& capture, uint32_t displayID,
                                            const std::string& reason) {
    if (!isCurrentOverview(capture, displayID)) return;
    dropOverviewCapture(capture->tileID(), displayID);
    OverviewRetry& retry = overviewRetry_[displayID];
    // No attempts yet give 1 s and 3 attempts give 8 s; with 7 attempts the index is cut to 4,
    // which gives 16 s again.
    const double delay = kOverviewBackoff[std::min<int64_t>(retry.attempts, int64_t(std::size(kOverviewBackoff)) - 1)];
    retry.attempts += 1;
    retry.notBefore = now() + delay;
    log("workspace: tile=" + capture->tileID() + " overview display=" + std::to_string(displayID) + " " + reason +
        ": restart in " + oneDecimal(delay) + " s");
}

void TileCaptureSet::retuneOverview(const Inputs& inputs) {
    const WorkspaceTileAssignment* tile = inputs.overview;
    if (!tile) return;
    const auto held = overviewCaptures_.find(tile->tileID);
    if (held == overviewCaptures_.end()) return;
    const auto layout = host_.overviewLayout(*tile);
    if (!layout) return;
    const auto plan = overviewCapturePlan(inputs, *tile, *layout);
    for (const auto& [displayID, capture] : held->second) {
        const auto request = plan.find(displayID);
        // A display the plan leaves out keeps running with the settings it has; removing its
        // stream is the work of reconcileOverview.
        if (request == plan.end() || !capture->hasStream() || capture->stopRequested()) continue;
        const auto wanted = TileCaptureSettings::make(request->second.fps, double(request->second.size.width),
                                                      double(request->second.size.height));
        capture->setRequested(wanted);
        if (capture->applied() == wanted) continue;
        // A display stream that cannot take the new size is tried again with the next plan that differs.
        runRetune(capture, false);
    }
}

// Gives one part per display of the layout, in the layout's order. A display without a capture or
// a picture still gets its part, with the rectangle alone, so its place in the pane is known.
std::vector<WorkspaceCompositor::Part> TileCaptureSet::overviewParts(const WorkspaceTileAssignment& tile,
                                                                     const std::optional<OverviewPaneLayout>& layout) const {
    std::vector<WorkspaceCompositor::Part> parts;
    if (!layout) return parts;
    const auto held = overviewCaptures_.find(tile.tileID);
    // A layout passed in must have its union rectangle set.
    const WorkspaceRect& u = *layout->unionRect;
    for (const auto& display : layout->displays) {
        // Bounds are taken relative to the corner of the union, since displays may lie at negative
        // coordinates: with a union starting at x = -1920, a display at -1920 moves to 0 and one
        // at 0 moves to 1920. The transform then gives the place in the pane.
        const WorkspacePoint from = layout->transform.canvasPoint({display.bounds.x - u.x, display.bounds.y - u.y});
        const WorkspacePoint to = layout->transform.canvasPoint({display.bounds.maxX() - u.x, display.bounds.maxY() - u.y});
        WorkspaceCompositor::Part part;
        // The size is the distance between the two transformed corners, so the part is scaled just
        // as its position is.
        part.rect = {from.x, from.y, to.x - from.x, to.y - from.y};
        if (held != overviewCaptures_.end())
            if (const auto capture = held->second.find(display.id); capture != held->second.end())
                if (auto latest = capture->second->latest()) {
                    part.frame = std::move(latest->pixels);
                    part.content = latest->content;
                }
        parts.push_back(std::move(part));
    }
    return parts;
}

}  // namespace velkora
