#include "views/guard/ArmedGrantWatch.h"

#include <QAbstractButton>
#include <QEvent>

#include "input/ArmedGrants.h"

namespace velkora {
namespace {

class Watch final : public QObject {
public:
    Watch(QAbstractButton& button, ArmedGrants& grants) : QObject(&button), button_(button), grants_(grants) {
        button.installEventFilter(this);
        report();
    }
    ~Watch() override {
        grants_.set(&button_, false);
        grants_.setShown(&button_, false);
        grants_.setAsker(&button_, {});
    }

    bool eventFilter(QObject*, QEvent* event) override {
        // Qt sets the state before it sends each of these events.
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::EnabledChange:
            report();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Reads only what a widget has: the button may be half destroyed when it hides for good.
    void report() {
        grants_.set(&button_, button_.isVisible() && button_.isEnabled());
        grants_.setShown(&button_, button_.isVisible());
    }

    QAbstractButton& button_;
    ArmedGrants& grants_;
};

}  // namespace

void watchArmedGrant(QAbstractButton& button) { watchArmedGrant(button, ArmedGrants::shared()); }

void watchArmedGrant(QAbstractButton& button, ArmedGrants& grants) { new Watch(button, grants); }

void answersDevice(QAbstractButton& button, std::string peerID) { ArmedGrants::shared().setAsker(&button, std::move(peerID)); }

}  // namespace velkora
