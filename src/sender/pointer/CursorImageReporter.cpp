#include "sender/pointer/CursorImageReporter.h"

#include <cstdio>
#include <utility>

#include "foundation/text/Base64.h"
#include "sender/pointer/CursorImageDownscale.h"

namespace velkora {
namespace {

// FNV-1a over the picture's size, hot spot and pixels.
uint64_t pictureHash(const CursorPicture& picture) {
    uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](uint8_t byte) {
        hash ^= byte;
        hash *= 1099511628211ull;
    };
    for (int value : {picture.image.width, picture.image.height, picture.hotX, picture.hotY})
        for (int shift = 0; shift < 32; shift += 8) mix(uint8_t(uint32_t(value) >> shift));
    for (uint8_t byte : picture.image.rgba) mix(byte);
    return hash;
}

}  // namespace

std::string cursorImageMessage(const CursorPicture& picture, const std::vector<uint8_t>& png, double displayWidth,
                               double displayHeight) {
    const double width = picture.image.width, height = picture.image.height;
    char head[256];
    std::snprintf(head, sizeof head,
                  R"({"type":"cursorImg","nw":%.5f,"nh":%.5f,"pw":%.2f,"ph":%.2f,"ax":%.3f,"ay":%.3f,"png":")",
                  width / displayWidth, height / displayHeight, width, height,
                  width > 0 ? picture.hotX / width : 0.0, height > 0 ? picture.hotY / height : 0.0);
    std::string text(head);
    appendBase64(text, png);
    text += "\"}";
    return text;
}

CursorImageReporter::~CursorImageReporter() { stop(); }

void CursorImageReporter::start(uint32_t display) {
    display_ = display;
    lastHash_.reset();
    // A platform that shows no pointer picture has nothing to look at: no looks at all, rather than one
    // every interval that finds nothing.
    if (!source_) return;
    SamplePacer::Watch watch;
    if (source_) watch = [source = source_](std::function<void()> changed) { return source->watchChanges(std::move(changed)); };
    pacer_->start(kInterval, watch, [weak = weak_from_this()] {
        auto reporter = weak.lock();
        return reporter && reporter->capture();
    });
}

void CursorImageReporter::stop() { pacer_->stop(); }

bool CursorImageReporter::capture() {
    if (display_ == 0 || !source_ || !screen_) return false;
    if (!host_.reportsAllowed() || !host_.contentAllowed()) return true;  // no read, a look each interval
    std::optional<ScreenRect> bounds;
    for (const auto& monitor : screen_->monitors())
        if (monitor.id == display_) bounds = monitor.bounds;
    if (!bounds || bounds->isEmpty()) return false;
    auto picture = source_->current();
    if (!picture) {
        pacer_->lookAfter(kRetry);  // no notice may come for a picture that could not be read
        return false;
    }
    const uint64_t hash = pictureHash(*picture) ^ (uint64_t(int64_t(bounds->width)) * 31);
    if (lastHash_ == hash) return false;
    auto png = encodeCursorPNG(picture->image);
    if (!png) return false;
    if (png->size() > kLargestPNG) {
        png = cursorImagePNG(picture->image, kRedrawnSide);
        if (!png || png->size() > kLargestPNG) return false;  // tried again at the next read
    }
    lastHash_ = hash;
    host_.sendCursorText(cursorImageMessage(*picture, *png, bounds->width, bounds->height));
    return false;
}

}  // namespace velkora
