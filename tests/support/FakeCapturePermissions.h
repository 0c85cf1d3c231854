#pragma once
// Capture permissions a test grants or holds back, and gives later.
#include <atomic>

#include "platform/capture/CapturePermissions.h"

namespace velkora::testing {

class FakeCapturePermissions final : public CapturePermissions {
public:
    bool screenRecordingGranted() override { return screenRecording; }
    bool accessibilityGranted() override { return accessibility; }
    std::atomic<bool> screenRecording{true};
    std::atomic<bool> accessibility{true};
};

}  // namespace velkora::testing
