#include "sender/connection/ControllerTransportLink.h"

namespace velkora {

bool ControllerTransportLink::send(TransportChannel channel, std::string framed, SendCompletion completion) {
    return controller_->send(channel, std::move(framed),
                             [completion = std::move(completion)](std::optional<std::string> error) {
                                 if (!completion) return;
                                 if (error) completion(Error{*error, 0});
                                 else completion(std::nullopt);
                             });
}

}  // namespace velkora
