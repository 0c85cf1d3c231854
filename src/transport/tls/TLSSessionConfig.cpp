#include "transport/tls/TLSSessionConfig.h"

namespace velkora {

const TLSSessionConfig& SenderTransport::tls() const {
    return std::visit([](const auto& r) -> const TLSSessionConfig& { return r.tls; }, route);
}

}  // namespace velkora
