#pragma once
// A PulseAudio main loop that is a serial queue: the client library's descriptor, timer and deferred
// events become waits on the queue's strand, so a context made on `api()` is driven by what arrives and
// never polled. Every callback of the library runs on the queue; make, use and free the context there.
// The loop outlives the context made on it: free the context before the loop.
#include <pulse/mainloop-api.h>

#include <memory>

namespace velkora {

class SerialQueue;

class PulseQueueLoop {
public:
    explicit PulseQueueLoop(SerialQueue& queue);
    ~PulseQueueLoop();  // events the library left are dropped without their destroy callbacks
    PulseQueueLoop(const PulseQueueLoop&) = delete;
    PulseQueueLoop& operator=(const PulseQueueLoop&) = delete;

    pa_mainloop_api* api();

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace velkora
