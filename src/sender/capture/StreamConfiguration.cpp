#include "sender/capture/StreamConfiguration.h"

#include <algorithm>
#include <cstdint>

#include "foundation/UserDefaults.h"

namespace velkora {

ScreenCaptureConfiguration makeStreamConfiguration(const DisplayCaptureSettings& settings) {
    ScreenCaptureConfiguration configuration;
    configuration.width = settings.audioCarrierOnly ? 64 : settings.pixelsWide;
    configuration.height = settings.audioCarrierOnly ? 36 : settings.pixelsHigh;
    // At most one grab per frame period (the capture grabs on damage); the rate stays a 32-bit count.
    const int64_t ticksPerSecond =
        settings.audioCarrierOnly ? 2 : std::min<int64_t>(int64_t(std::max(settings.targetFPS, 1)), INT32_MAX);
    configuration.minimumFrameInterval = 1.0 / double(ticksPerSecond);
    configuration.pixelFormat = settings.pixelFormat;
    configuration.queueDepth = 8;
    configuration.showsCursor = settings.showsCursor && !settings.audioCarrierOnly;
    configuration.soundOnly = settings.audioCarrierOnly;
    configuration.capturesAudio = settings.capturesAudio;
    configuration.sampleRate = 48000;
    configuration.channelCount = 2;
    configuration.excludesCurrentProcessAudio = true;
    return configuration;
}

uint32_t capturePixelFormat(const UserDefaults& defaults) {
    return defaults.string("pixfmt", "") == "bgra" ? kPixelFormatBGRA : kPixelFormat420v;
}

}  // namespace velkora
