/*
 * Two independent protections for granting buttons. GrantButton lets a click through only while it
 * is handling a mouse release, and ArmsAfterDelay tells a panel when its buttons may be enabled,
 * starting over when the question's key changes.
 */
#include "views/panels/GrantButtons.h"

#include <QApplication>
#include <QMouseEvent>

#include "foundation/Log.h"
#include "views/guard/ArmedGrantWatch.h"

namespace velkora {

void reportInjectedGrant() {
    log("SECURITY: a grant button was pressed by injected input; ignored");
    QApplication::beep();
}

GrantButton::GrantButton(const QString& text, std::function<void()> grant, std::function<void()> refused,
                         QWidget* parent)
    : QPushButton(text, parent), grant_(std::move(grant)), refused_(std::move(refused)) {
    setFocusPolicy(Qt::NoFocus);
    setAutoDefault(false);
    setDefault(false);
    watchArmedGrant(*this);
    connect(this, &QPushButton::clicked, this, [this] { pressed(); });
}

void GrantButton::mouseReleaseEvent(QMouseEvent* event) {
    // QPushButton emits clicked() synchronously from its release handler, so the flag is up
    // exactly while pressed() can run for a pointer. click() from code or accessibility finds it
    // false.
    inPointerRelease_ = true;
    QPushButton::mouseReleaseEvent(event);
    inPointerRelease_ = false;
}

void GrantButton::pressed() {
    if (inPointerRelease_) {
        if (grant_) grant_();
        return;
    }
    reportInjectedGrant();
    if (refused_) refused_();
}

ArmsAfterDelay::ArmsAfterDelay(Scheduler& main, std::function<void()> changed, Duration delay)
    : main_(main), changed_(std::move(changed)), delay_(delay) {}

ArmsAfterDelay::~ArmsAfterDelay() {
    if (arming_) arming_->cancel();
}

void ArmsAfterDelay::appeared(Key key) {
    key_ = std::move(key);
    disarmAndArmLater();
}

void ArmsAfterDelay::show(const Key& key) {
    if (key == key_) return;
    key_ = key;
    disarmAndArmLater();
}

void ArmsAfterDelay::disarmAndArmLater() {
    if (arming_) arming_->cancel();
    // The old state decides whether to report: a first appeared() changes nothing and stays
    // silent, while a new key on an armed object calls changed_ at once, then again after the
    // delay.
    const bool was = std::exchange(armed_, false);
    arming_ = main_.schedule(delay_, [this] {
        armed_ = true;
        if (changed_) changed_();
    });
    if (was && changed_) changed_();
}

}  // namespace velkora
