#pragma once
// Each mode's capture start recorded as "mode:generation" (Mirror adds ":checked" when it tests for a
// usable display); every start succeeds at once unless the test sets an error (for Window mode or Extend
// alone, or for every mode).
#include <string>
#include <vector>

#include "sender/start/CaptureModeStarts.h"

namespace velkora::testing {

class RecordingModeStarts final : public CaptureModeStarts {
public:
    void startMirror(const ApplicationReadySession&, uint64_t generation, bool checkUsableDisplay, Done done) override {
        starts.push_back("mirror:" + std::to_string(generation) + (checkUsableDisplay ? ":checked" : ""));
        finish(done);
    }
    void startExtend(const ApplicationReadySession&, uint64_t generation, Done done) override {
        starts.push_back("extend:" + std::to_string(generation));
        if (extendError) return done(Unexpected<Error>{*extendError});
        finish(done);
    }
    void startWindow(const ApplicationReadySession&, uint64_t generation, Done done) override {
        starts.push_back("window:" + std::to_string(generation));
        if (windowError) return done(Unexpected<Error>{*windowError});
        finish(done);
    }
    std::vector<std::string> starts;
    std::optional<Error> error, windowError, extendError;

private:
    void finish(const Done& done) {
        if (error) done(Unexpected<Error>{*error});
        else done({});
    }
};

}  // namespace velkora::testing
