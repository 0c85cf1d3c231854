#include "sender/ControllerTransportLink.h"

namespace velkora {

bool ControllerTransportLink::send(TransportChannel channel, std::vector<uint8_t> framed, SendCompletion completion) {
    std::string bytes(framed.begin(), framed.end());
    return controller_->send(channel, std::move(bytes),
                             [completion = std::move(completion)](std::optional<std::string> error) {
                                 if (!completion) return;
                                 if (error) completion(Error{*error, 0});
                                 else completion(std::nullopt);
                             });
}

}  // namespace velkora
