#pragma once
// A GNOME Wayland desktop as its owner sees and works it, beside a sender running there: the owner's view
// of a monitor of the compositor (a screen capture of the test's own, with nothing of the sender's in
// between) and the owner's own pointer (one of the compositor's that the sender does not drive). A native
// Wayland client tells nobody where its windows are, so the owner finds a line of text in the view by the
// picture alone (ShownText.h) and clicks it there.
// Tests that use it link the platform library and the toolkit's Gui module.
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EndToEndRig.h"
#include "ShownText.h"
#include "platform/linux/dbus/SystemBus.h"
#include "platform/linux/mutter/MutterDisplayState.h"
#include "platform/linux/mutter/MutterEventSink.h"
#include "platform/linux/mutter/MutterPointerScreen.h"
#include "platform/linux/mutter/MutterScreenCapture.h"
#include "support/HeadlessMutter.h"
#include "support/ScreenSampleRecorder.h"

namespace velkora::testing {

class OwnersMonitorView {
public:
    // The owner is at `desktop`: this process finds the compositor through its environment, as the
    // owner's own programs do, until the view goes.
    explicit OwnersMonitorView(const HeadlessMutter& desktop) {
        for (const auto& [name, value] : desktop.environment()) {
            const char* was = std::getenv(name.c_str());
            saved_.emplace(name, was ? std::optional<std::string>(was) : std::nullopt);
            setenv(name.c_str(), value.c_str(), 1);
        }
        busAddress_ = desktop.bus().address();
    }
    ~OwnersMonitorView() {
        if (stream_) stream_->stop();
        pointer_.reset();
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    OwnersMonitorView(const OwnersMonitorView&) = delete;
    OwnersMonitorView& operator=(const OwnersMonitorView&) = delete;

    // Starts the view of the compositor's monitor `displayID` (its first when none); whether it started.
    bool watch(std::optional<uint32_t> displayID = std::nullopt) {
        auto bus = platform::linux_bus::openSessionBus(busAddress_);
        if (!bus) return false;
        auto state = MutterDisplayState::read(bus->get());
        if (!state || state->descriptions().empty()) return false;
        // Only the newest picture is kept: a view that held every picture until it was read would hold all
        // of the stream's buffers through a burst of changes, and the stream would drop the burst's last
        // pictures, leaving the view on an older one until the screen changes again.
        ScreenCaptureOutput output;
        output.onScreen = [newest = newest_](ScreenSample sample) {
            if (sample.status != ScreenSampleStatus::complete || !sample.pixels) return;
            std::lock_guard guard(newest->lock);
            newest->pixels = std::move(sample.pixels);
            ++newest->count;
            newest->at = std::chrono::steady_clock::now();
        };
        stream_ = capture_.makeDisplayStream(displayID.value_or(state->descriptions()[0].displayID), ScreenCaptureConfiguration{},
                                             std::move(output), queue_);
        stream_->start(seen_.onStart());
        return seen_.waitFor([&] { return seen_.started.has_value(); }, std::chrono::seconds(10)) && !*seen_.started;
    }
    // The newest picture of the view, as RGB; none before the first.
    std::optional<Image> picture() {
        std::optional<PixelBuffer> newest;
        {
            std::lock_guard guard(newest_->lock);
            newest = newest_->pixels;
        }
        if (!newest) return std::nullopt;
        const PixelBuffer& pixels = *newest;
        Image image{pixels.width, pixels.height, std::vector<uint8_t>(size_t(pixels.width) * pixels.height * 3)};
        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x) {
                const uint8_t* from = pixels.base + size_t(y) * pixels.bytesPerRow + size_t(x) * 4;
                uint8_t* to = &image.rgb[(size_t(y) * pixels.width + x) * 3];
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
            }
        return image;
    }
    // How many pictures came, and when the last did.
    int pictures() const {
        std::lock_guard guard(newest_->lock);
        return newest_->count;
    }
    std::chrono::steady_clock::time_point lastPicture() const {
        std::lock_guard guard(newest_->lock);
        return newest_->at;
    }

    // The places `text` shows in the view (in bold, as a heading, when asked) once it does, within
    // `limit`; none after.
    std::vector<ShownText> seen(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10),
                                bool bold = false) {
        for (const auto until = std::chrono::steady_clock::now() + limit;; std::this_thread::sleep_for(std::chrono::milliseconds(200))) {
            if (const auto view = picture())
                if (auto found = findShownText(*view, text, 0.9, bold); !found.empty()) return found;
            if (std::chrono::steady_clock::now() >= until) return {};
        }
    }

    // The owner's own pointer; an error's message when the compositor gives none.
    std::string openPointer() {
        auto opened = MutterEventSink::open(std::make_shared<MutterPointerScreen>());
        if (!opened) return opened.error().message;
        pointer_ = std::move(*opened);
        return {};
    }
    SyntheticEventSink& pointer() { return *pointer_; }
    // The owner clicks the middle of `at` until `done` holds: the compositor may drop what a remote-desktop
    // session posts before its pointer is set up, so a click that changed nothing within a few seconds is
    // made again. Whether it came to hold.
    bool clicks(const ShownText& at, const std::function<bool()>& done) {
        using namespace std::chrono_literals;
        for (int attempt = 0; attempt < 5; ++attempt) {
            pointer_->movePointer({double(at.centreX()), double(at.centreY())});
            std::this_thread::sleep_for(300ms);
            pointer_->button(MouseButton::left, true);
            pointer_->button(MouseButton::left, false);
            for (const auto until = std::chrono::steady_clock::now() + 4s; std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(100ms))
                if (done()) return true;
        }
        return false;
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
    std::string busAddress_;
    MutterScreenCaptureService capture_;
    std::shared_ptr<SerialQueue> queue_ = std::make_shared<SerialQueue>("test.owner");
    ScreenSampleRecorder seen_;  // the start's answer
    std::shared_ptr<ScreenCaptureStream> stream_;
    struct Newest {
        mutable std::mutex lock;
        std::optional<PixelBuffer> pixels;
        int count = 0;
        std::chrono::steady_clock::time_point at;
    };
    std::shared_ptr<Newest> newest_ = std::make_shared<Newest>();
    std::shared_ptr<SyntheticEventSink> pointer_;
};

}  // namespace velkora::testing
