/*
 * Runs the tool on the serial queue and posts its outcome to the main executor, without capturing
 * the reader itself.
 */
#include "discovery/TailscaleStatusReader.h"

namespace velkora {

void TailscaleStatusReader::read(std::function<void(TailscaleCLI::Outcome)> done) {
    queue_.post([main = &main_, candidates = candidates_, done = std::move(done)]() mutable {
        auto outcome = TailscaleCLI::status(kTimeLimit, candidates);
        main->post([done = std::move(done), outcome = std::move(outcome)] { done(outcome); });
    });
}

}  // namespace velkora
