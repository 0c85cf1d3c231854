#include "app/DeviceCaptureStarts.h"

#include <cerrno>

namespace velkora {

void DeviceCaptureStarts::startMirror(const ApplicationReadySession&, uint64_t generation, bool, Done done) {
    mirror_->start(box_, queue_, generation, std::move(done));
}

void DeviceCaptureStarts::startExtend(const ApplicationReadySession&, uint64_t, Done done) {
    done(unexpected(Error{"Extending onto the device is not available on this computer yet. Choose Mirror.", ENOTSUP}));
}

void DeviceCaptureStarts::startWindow(const ApplicationReadySession&, uint64_t, Done done) {
    done(unexpected(Error{"Showing windows on the device is not available on this computer yet. Choose Mirror.",
                          ENOTSUP}));
}

}  // namespace velkora
