#pragma once
// Whether this program may capture the screen and post input. Asked from any thread; a grant may arrive
// later, so callers poll.
namespace velkora {

class CapturePermissions {
public:
    virtual ~CapturePermissions() = default;
    virtual bool screenRecordingGranted() = 0;
    virtual bool accessibilityGranted() = 0;
};

}  // namespace velkora
