#pragma once
// How a component of the session is reached from work that may outlive the session. Part of the session;
// included only by the session's own source files.
#include <functional>
#include <memory>

#include "sender/session/SenderSession.h"

namespace velkora {

// One of the session's components while the session lives: the result shares the session's ownership,
// so the session stays alive while it is held; empty once the session is gone.
template <class Component>
std::function<std::shared_ptr<Component>()> reachThroughSelfBox(std::shared_ptr<SenderSessionSelfBox> box,
                                                                std::unique_ptr<Component> SenderSession::*member) {
    return [box = std::move(box), member]() -> std::shared_ptr<Component> {
        auto sender = box->load().lock();
        if (!sender) return nullptr;
        Component* component = ((*sender).*member).get();
        return std::shared_ptr<Component>(std::move(sender), component);
    };
}

}  // namespace velkora
