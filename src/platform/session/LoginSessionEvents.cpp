/*
 * Keeps one list of listeners for two kinds of message, each entry holding the callback for one
 * kind, and delivers from a copy of that list so that callbacks can change it.
 */
#include "platform/session/LoginSessionEvents.h"

#include <algorithm>

namespace velkora {

std::shared_ptr<void> LoginSessionEvents::listen(Listener listener) { return add(Entry{std::move(listener), nullptr}); }

std::shared_ptr<void> LoginSessionEvents::listenNotices(NoticeListener listener) {
    return add(Entry{nullptr, std::move(listener)});
}

std::shared_ptr<void> LoginSessionEvents::add(Entry added) {
    auto entry = std::make_shared<Entry>(std::move(added));
    listeners_->push_back(entry);
    // Weak, so a handle dropped after this object is gone finds no list and erases nothing.
    std::weak_ptr<List> list = listeners_;
    // The handle points at its entry (it is never empty); dropping it takes the entry out.
    return std::shared_ptr<Entry>(entry.get(), [list, entry](Entry*) {
        entry->live = false;
        if (auto listeners = list.lock()) std::erase(*listeners, entry);
    });
}

void LoginSessionEvents::deliver(ScreenPrivacy privacy) {
    // The copy keeps entries alive and the loop valid while a callback erases or adds; an entry
    // added now first hears the next delivery.
    List snapshot = *listeners_;
    for (const auto& entry : snapshot)
        if (entry->live && entry->listener) entry->listener(privacy);
}

void LoginSessionEvents::deliverNotice(ScreenLockNotice notice) {
    List snapshot = *listeners_;
    for (const auto& entry : snapshot)
        if (entry->live && entry->noticeListener) entry->noticeListener(notice);
}

}  // namespace velkora
