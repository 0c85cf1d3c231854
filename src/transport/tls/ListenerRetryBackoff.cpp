#include "transport/tls/ListenerRetryBackoff.h"

#include <algorithm>
#include <cmath>

namespace velkora {

double ListenerRetryBackoff::nextDelay() {
    double delay = std::min(60.0, std::ldexp(1.0, int(std::clamp<int64_t>(failures, 0, 16))));
    ++failures;
    return delay;
}

std::optional<std::string> ListenerRetryBackoff::connectRequestRestartLogLine(std::string_view reason,
                                                                              int64_t failures, double delay) {
    if (!(failures < 4 || failures % 10 == 0)) return std::nullopt;
    return "remote connect-request listener " + std::string(reason) + "; retry " + std::to_string(failures) +
           " in " + std::to_string(int64_t(delay)) + "s";
}

}  // namespace velkora
