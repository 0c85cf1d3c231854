#pragma once
// The QUIC support that receivers advertise with their "_droxdisp-q._udp" service, one hint per device,
// rebuilt from every browse snapshot. Process-wide; nothing persists.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include "transport/ConnectionEndpoint.h"
#include "transport/quic/QUICServiceNames.h"

namespace velkora {

struct QUICDiscoveryHint {
    std::string peerID;
    int64_t quicVersion = 0;
    bool operator==(const QUICDiscoveryHint&) const = default;

    // The hint of one browse result's TXT record: a non-empty "id" and a non-empty "qv" that reads as a
    // decimal integer with an optional sign; nothing otherwise.
    static std::optional<QUICDiscoveryHint> fromTXT(const std::map<std::string, std::string>& txt);
};

class QUICDiscoveryHintStore {
public:
    struct Entry {
        QUICDiscoveryHint hint;
        ConnectionEndpoint endpoint;  // the advertised QUIC service
        bool operator==(const Entry&) const = default;
    };

    static QUICDiscoveryHintStore& shared();

    // Replaces the whole table. A peer advertised under two different service names gets no hint.
    void replaceHints(const std::vector<Entry>& entries);
    std::optional<Entry> hint(const std::string& peerID) const;
    void removeHint(const std::string& peerID);

private:
    mutable std::mutex lock_;
    std::map<std::string, Entry> hints_;
};

}  // namespace velkora
