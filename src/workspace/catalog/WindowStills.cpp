#include "workspace/catalog/WindowStills.h"

#include <algorithm>

#include "foundation/text/Base64.h"

namespace velkora {
namespace {

std::vector<uint32_t> readIDs(const nlohmann::json& message, const char* key) {
    std::vector<uint32_t> ids;
    const auto found = message.find(key);
    if (found == message.end() || !found->is_array()) return ids;
    for (const auto& value : *found) {
        if (value.is_number_unsigned()) {
            if (value.get<uint64_t>() <= 0xFFFF'FFFFu) ids.push_back(uint32_t(value.get<uint64_t>()));
        } else if (value.is_number_integer()) {
            const int64_t number = value.get<int64_t>();
            if (number >= 0 && number <= 0xFFFF'FFFF) ids.push_back(uint32_t(number));
        }
    }
    return ids;
}

}  // namespace

StillRequest StillRequest::read(const nlohmann::json& message) {
    StillRequest request;
    if (!message.is_object()) return request;
    request.windowIDs = readIDs(message, "ids");
    if (request.windowIDs.size() > kMaxWindows) request.windowIDs.resize(kMaxWindows);
    if (const auto max = message.find("max"); max != message.end() && max->is_number_integer()) {
        const auto wanted = max->is_number_unsigned() ? int64_t(std::min<uint64_t>(max->get<uint64_t>(), kMaxWidth))
                                                      : max->get<int64_t>();
        request.width = int(std::clamp<int64_t>(wanted, kMinWidth, kMaxWidth));
    }
    request.displayIDs = readIDs(message, "displays");
    const auto detail = message.find("detail");
    request.detail = parseOverviewDisplayDetailRequest(detail == message.end() ? nullptr : &*detail);
    return request;
}

std::shared_ptr<WindowStills> WindowStills::make(bool allowed, Services services, Send send) {
    return std::shared_ptr<WindowStills>(new WindowStills(allowed, std::move(services), std::move(send)));
}

WindowStills::WindowStills(bool allowed, Services services, Send send)
    : services_(std::move(services)), send_(std::move(send)) {
    authority_->active = allowed && services_.capture != nullptr;
}

void WindowStills::log(const std::string& line) const {
    if (services_.log) services_.log(line);
}

bool WindowStills::setAuthority(bool on) {
    std::lock_guard lock(authority_->lock);
    const bool wanted = on && services_.capture != nullptr;
    if (wanted == authority_->active) return false;
    authority_->active = wanted;
    ++authority_->generation;
    return true;
}

std::optional<uint64_t> WindowStills::current(Authority& authority) {
    std::lock_guard lock(authority.lock);
    if (!authority.active) return std::nullopt;
    return authority.generation;
}

void WindowStills::stop() {
    setAuthority(false);
    stopped_ = true;
    if (auto timer = std::exchange(pumpTimer_, nullptr)) timer->cancel();
    stills_ = {};
    stillBytes_ = 0;
    captureWidth_ = {};
    scheduler_ = ThumbnailScheduler{};
    liveFrames_ = nullptr;
}

void WindowStills::handle(const StillRequest& request) {
    if (stopped_) return;
    sendWindowThumbnails(request.windowIDs, request.width);
    if (request.detail || !request.displayIDs.empty())
        requestDisplayStills(request.displayIDs, request.width, request.detail);
}

// ---- Window stills ----

void WindowStills::sendWindowThumbnails(const std::vector<uint32_t>& ids, int width) {
    if (!snapshot_) return;
    std::map<uint32_t, uint64_t> generations;
    for (const auto& entry : snapshot_->windows) generations.emplace(entry.windowID, entry.generation);
    std::vector<uint32_t> kept;
    for (uint32_t id : ids)
        if (generations.contains(id)) kept.push_back(id);
    const double at = now();
    std::vector<uint32_t> held;
    for (uint32_t id : scheduler_.plan(kept, generations, width, at, &held)) sendKeptStill(id, generations.at(id), false);
    // Taken less than a second ago: the last still as wide as asked, or nothing.
    for (uint32_t id : held)
        if (const auto* last = scheduler_.lastStill(id, generations.at(id), width))
            sendKeptStill(id, generations.at(id), at - last->at >= ThumbnailScheduler::kFreshSeconds);
    const auto& pending = scheduler_.pending();
    for (uint32_t id : kept)
        if (std::find(pending.begin(), pending.end(), id) != pending.end()) captureWidth_[id] = width;
    pump();
}

void WindowStills::sendKeptStill(uint32_t id, uint64_t generation, bool stale) {
    const auto still = stills_.find(id);
    if (still == stills_.end() || !send_ || !scheduler_.maySend(id, now())) return;
    nlohmann::ordered_json answer{{"type", "windowThumbnail"}, {"id", id}, {"gen", generation}};
    answer["jpeg"] = base64Encode(still->second);
    if (stale) answer["stale"] = true;
    scheduler_.sent(id, now());
    send_(answer);
}

void WindowStills::keepStill(uint32_t id, std::vector<uint8_t> bytes) {
    auto& slot = stills_[id];
    stillBytes_ -= slot.size();
    slot = std::move(bytes);
    stillBytes_ += slot.size();
    // Over the bounds, a still the scheduler no longer records goes first, then the oldest; never the new one.
    while ((stills_.size() > kMaxStills || stillBytes_ > kMaxStillBytes) && stills_.size() > 1) {
        auto victim = stills_.end();
        for (auto it = stills_.begin(); it != stills_.end(); ++it) {
            if (it->first == id) continue;
            if (!scheduler_.hasCached(it->first)) {
                victim = it;
                break;
            }
            if (victim == stills_.end() || scheduler_.cache().at(it->first).at < scheduler_.cache().at(victim->first).at)
                victim = it;
        }
        stillBytes_ -= victim->second.size();
        scheduler_.forgetStill(victim->first);
        stills_.erase(victim);
    }
}

void WindowStills::pump() {
    const auto generation = current(*authority_);
    if (!generation) return;
    uint32_t id = 0;
    while (!stopped_ && inFlight_ < kMaxInFlight && !scheduler_.pending().empty()) {
        if (!scheduler_.mayStartCapture(now())) return pumpLater();
        scheduler_.takeNext(id);
        const WindowCatalogEntry* entry = nullptr;
        if (snapshot_)
            for (const auto& candidate : snapshot_->windows)
                if (candidate.windowID == id) {
                    entry = &candidate;
                    break;
                }
        if (!entry) {
            scheduler_.forget(id);
            continue;
        }
        ++inFlight_;
        scheduler_.startedCapture(id, now());
        const auto width = captureWidth_.find(id);
        captureWindow(*generation, *entry, width == captureWidth_.end() ? kUnknownWidth : width->second);
    }
}

void WindowStills::pumpLater() {
    if (pumpTimer_) return;
    pumpTimer_ = services_.queue->schedule(fromSeconds(scheduler_.untilNextCapture(now())), [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->pumpTimer_ = nullptr;
        self->pump();
    });
}

void WindowStills::captureWindow(uint64_t generation, const WindowCatalogEntry& entry, int width) {
    auto finish = [weak = weak_from_this(), queue = services_.queue, generation, entry,
                   width](std::optional<std::vector<uint8_t>> bytes) {
        queue->post([weak, generation, entry, width, bytes = std::move(bytes)]() mutable {
            if (auto self = weak.lock()) self->finishWindow(generation, entry, std::move(bytes), width);
        });
    };
    // The engine's live picture of a tiled window is newer than anything a capture would wait for.
    auto live = liveFrames_ ? liveFrames_(entry.windowID) : std::nullopt;
    if (live) {
        const StillRect content{live->content.x, live->content.y, live->content.width, live->content.height};
        auto image = makeThumbnailImage(live->pixels, content, width);
        return finish(image ? encodeJPEG(*image, kWindowStillQuality) : std::nullopt);
    }
    if (entry.inStageStrip) return finish(std::nullopt);
    services_.capture->captureWindow(
        entry.windowID, [authority = authority_, generation, entry, width, finish, log = services_.log](Result<PixelBuffer> picture) {
            const auto now = current(*authority);
            if (!now || *now != generation) return finish(std::nullopt);
            if (!picture.ok()) {
                if (log)
                    log("workspace: still failed window=" + std::to_string(entry.windowID) + " app=" + entry.bundleID +
                        " state=" + (entry.availability == WindowAvailability::offscreen ? "offscreen" : "visible") +
                        " code=" + std::to_string(picture.error().code));
                return finish(std::nullopt);
            }
            auto image = scaleStill(*picture, std::nullopt, windowStillSize(entry.frame.width, entry.frame.height, width));
            finish(image ? encodeJPEG(*image, kWindowStillQuality) : std::nullopt);
        });
}

void WindowStills::finishWindow(uint64_t generation, const WindowCatalogEntry& entry, std::optional<std::vector<uint8_t>> bytes,
                                int width) {
    if (inFlight_ > 0) --inFlight_;
    const auto now = current(*authority_);
    if (now && *now == generation && !stopped_) {
        const uint32_t id = entry.windowID;
        nlohmann::ordered_json answer{{"type", "windowThumbnail"}, {"id", id}, {"gen", entry.generation}};
        const auto stored = stills_.find(id);
        if (bytes && !entry.inStageStrip) {
            answer["jpeg"] = base64Encode(*bytes);
            scheduler_.record(id, entry.generation, width, this->now());
            keepStill(id, std::move(*bytes));
        } else if (bytes) {
            // A staged window's live picture is not its own still.
            answer["jpeg"] = base64Encode(*bytes);
            answer["stale"] = true;
        } else if (stored != stills_.end()) {
            answer["jpeg"] = base64Encode(stored->second);
            answer["stale"] = true;
        } else {
            answer["unavailable"] = true;
            answer["reason"] = entry.inStageStrip                                     ? "stageStrip"
                               : entry.availability == WindowAvailability::offscreen ? "offscreen"
                                                                                      : "failed";
        }
        scheduler_.sent(id, this->now());
        if (send_) send_(answer);
    }
    pump();
}

// ---- Display stills ----

struct WindowStills::DisplayRun {
    struct Display {
        uint32_t id = 0;
        DisplayRect frame;  // points
        double scale = 1;   // pixels per point
    };
    std::weak_ptr<WindowStills> owner;
    std::shared_ptr<Scheduler> queue;
    // Held weakly: a capture that holds an unanswered call holds the run.
    std::weak_ptr<StillCapture> capture;
    std::shared_ptr<Authority> authority;
    std::function<bool()> ownerCheckInProgress;
    uint64_t generation = 0;
    std::vector<Display> displays;
    std::optional<OverviewDisplayDetailRequest> detail;
    int width = 0;
    // This program's windows and the shield's; none when they could not be listed.
    std::optional<std::vector<uint32_t>> leftOut;

    bool current() const {
        const auto now = WindowStills::current(*authority);
        return now && *now == generation;
    }
    bool ownerChecking() const { return ownerCheckInProgress && ownerCheckInProgress(); }
};

void WindowStills::requestDisplayStills(std::vector<uint32_t> ids, int width, std::optional<OverviewDisplayDetailRequest> detail) {
    const double at = now();
    const auto generation = current(*authority_);
    if (!generation || displayStillsBusy_) return;
    if (lastDisplayStillsAt_ && at - *lastDisplayStillsAt_ < kDisplaySpacing) return;
    if (detail) {
        const auto listed = std::find_if(displays_.begin(), displays_.end(), [&](const DisplayCatalogEntry& entry) {
            return entry.displayID == detail->id && !entry.isDrox && !entry.isOwn;
        });
        if (listed != displays_.end()) {
            std::erase(ids, detail->id);
            ids.insert(ids.begin(), detail->id);
        } else {
            detail.reset();
        }
    }
    if (ids.size() > kMaxDisplays) ids.resize(kMaxDisplays);
    auto run = std::make_shared<DisplayRun>();
    for (uint32_t id : ids) {
        const auto listed = std::find_if(displays_.begin(), displays_.end(),
                                         [&](const DisplayCatalogEntry& entry) { return entry.displayID == id; });
        if (listed != displays_.end()) run->displays.push_back({id, listed->frame, listed->scale.value_or(1.0)});
    }
    if (run->displays.empty()) return;
    displayStillsBusy_ = true;
    lastDisplayStillsAt_ = at;
    run->owner = weak_from_this();
    run->queue = services_.queue;
    run->capture = services_.capture;
    run->authority = authority_;
    run->ownerCheckInProgress = services_.ownerCheckInProgress;
    run->generation = *generation;
    run->detail = std::move(detail);
    run->width = width;
    auto shield = services_.shieldWindows ? services_.shieldWindows() : std::vector<uint32_t>{};
    if (!services_.list) return runDisplay(std::move(run), 0);
    // This program's windows are left out of every still: they may show a pairing code or an approval.
    services_.list([run, ownPid = services_.ownPid, shield = std::move(shield)](Result<ShareableContentSnapshot> content) mutable {
        if (content.ok()) {
            run->leftOut = std::move(shield);
            for (const auto& window : content->windows)
                if (window.processID == ownPid) run->leftOut->push_back(window.windowID);
        }
        runDisplay(std::move(run), 0);
    });
}

void WindowStills::runDisplay(std::shared_ptr<DisplayRun> run, size_t index) {
    for (; index < run->displays.size(); ++index) {
        if (run->owner.expired() || !run->current()) break;
        // Nothing taken while the owner authenticates reaches the device; a display whose windows could not
        // be listed is skipped rather than shown with this program's windows.
        if (run->ownerChecking() || !run->leftOut) continue;
        const auto& display = run->displays[index];
        std::optional<DisplayStillDetail> detail;
        if (run->detail && run->detail->id == display.id) {
            detail.emplace();
            detail->maxSide = run->detail->maxSide;
            if (run->detail->region) {
                const auto rect = run->detail->region->rect();
                detail->region = StillRect{rect.x, rect.y, rect.width, rect.height};
            }
        }
        const auto plan = planDisplayStill(display.frame.width, display.frame.height,
                                           int(display.frame.width * display.scale), int(display.frame.height * display.scale),
                                           run->width, detail);
        const auto capture = run->capture.lock();
        if (!capture) break;
        capture->captureDisplay(display.id, *run->leftOut, [run, index, plan, scale = display.scale,
                                                                 isDetail = detail.has_value()](Result<PixelBuffer> picture) {
            if (!run->current() || run->ownerChecking()) return endDisplayRun(run);
            if (picture.ok()) {
                const StillRect crop{plan.source.x * scale, plan.source.y * scale, plan.source.width * scale,
                                     plan.source.height * scale};
                auto image = scaleStill(*picture, crop, plan.size);
                auto bytes = !image ? std::nullopt : isDetail ? encodeDetailJPEG(*image) : encodeJPEG(*image, kDisplayStillQuality);
                if (bytes)
                    run->queue->post([run, id = run->displays[index].id, bytes = std::move(*bytes), isDetail] {
                        if (auto self = run->owner.lock())
                            self->sendDisplayThumbnail(run->generation, id, bytes, isDetail ? run->detail : std::nullopt);
                    });
            }
            runDisplay(run, index + 1);
        });
        return;
    }
    endDisplayRun(run);
}

void WindowStills::endDisplayRun(const std::shared_ptr<DisplayRun>& run) {
    run->queue->post([owner = run->owner] {
        if (auto self = owner.lock()) self->displayStillsBusy_ = false;
    });
}

void WindowStills::sendDisplayThumbnail(uint64_t generation, uint32_t displayID, const std::vector<uint8_t>& bytes,
                                        const std::optional<OverviewDisplayDetailRequest>& detail) {
    const auto now = current(*authority_);
    if (stopped_ || !now || *now != generation || (services_.ownerCheckInProgress && services_.ownerCheckInProgress())) return;
    nlohmann::ordered_json message{{"type", "displayThumbnail"}, {"id", displayID}};
    message["jpeg"] = base64Encode(bytes);
    if (detail) {
        message["detail"] = detail->maxSide;
        if (detail->region) message["detailRegion"] = detail->region->edges;
    }
    if (send_) send_(message);
}

}  // namespace velkora
