#pragma once
// The receiver's live incoming QUIC connections, at most four at once, with ids that only grow.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace velkora {

class QUICReceiverGroup;

class QUICReceiverGroupRegistry {
public:
    static constexpr int64_t maxLiveGroups = 4;

    // When fewer than `maxLiveGroups` are live: takes the next id, makes the group with it, stores it and
    // answers it. Otherwise answers nothing. `make` runs under the registry's lock and must not call back.
    std::shared_ptr<QUICReceiverGroup> admit(const std::function<std::shared_ptr<QUICReceiverGroup>(int64_t id)>& make);
    void remove(int64_t id);
    std::vector<std::shared_ptr<QUICReceiverGroup>> snapshot() const;
    size_t liveCount() const;

private:
    mutable std::mutex lock_;
    std::map<int64_t, std::shared_ptr<QUICReceiverGroup>> groups_;
    int64_t nextID_ = 0;
};

}  // namespace velkora
