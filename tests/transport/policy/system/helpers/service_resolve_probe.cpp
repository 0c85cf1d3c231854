// Resolves one advertised QUIC service through the system resolver and prints the outcome on one line.
// Usage: service_resolve_probe <name> <type> <interface> <timeout seconds>
#include <cstdio>
#include <future>
#include <string>

#include "foundation/Executor.h"
#include "transport/quic/QUICServiceResolver.h"

using namespace velkora;

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    SerialQueue queue("probe.resolve");
    std::promise<QUICServiceResolver::Outcome> promise;
    auto timeout = std::chrono::seconds(std::stoi(argv[4]));
    auto resolver = QUICServiceResolver::make(
        systemServiceResolver(), ConnectionEndpoint::service(argv[1], argv[2], "local.", std::string(argv[3])), queue,
        timeout, std::string(argv[3]), [&](QUICServiceResolver::Outcome o) { promise.set_value(std::move(o)); });
    queue.post([&] { resolver->start(); });
    auto future = promise.get_future();
    if (future.wait_for(timeout + std::chrono::seconds(5)) != std::future_status::ready) {
        std::printf("no outcome\n");
        return 1;
    }
    auto outcome = future.get();
    queue.sync([&] { resolver.reset(); });
    if (auto* r = std::get_if<QUICServiceResolver::Resolved>(&outcome))
        std::printf("resolved %s %s\n", r->endpoint.description().c_str(), r->interfaceName.value_or("-").c_str());
    else {
        auto& f = std::get<QUICServiceResolver::Failed>(outcome);
        std::printf("failed %s %s: %s\n", std::string(rawValue(f.failureClass)).c_str(),
                    f.error ? "error" : "no-error", f.detail.c_str());
    }
    return 0;
}
