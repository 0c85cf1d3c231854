#pragma once
// The programs that play sound now, as the PulseAudio server of the session lists its playing streams
// (their "application.process.id"). Each question opens a short connection on the lister's own queue.
#include <memory>

#include "platform/audio/AudioApplications.h"

namespace velkora {

class SerialQueue;

class PulseAudioApplications final : public AudioApplications {
public:
    PulseAudioApplications();
    void listProcesses(std::function<void(Result<std::vector<int32_t>>)> done) override;

private:
    std::shared_ptr<SerialQueue> queue_;
};

}  // namespace velkora
