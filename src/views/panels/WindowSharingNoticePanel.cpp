/*
 * Keeps a notice on screen for as long as at least one device is asking to see windows. News comes
 * in through the function from ownerAsked(), is posted to the main actor and updates the map of
 * asking devices in follow(), which then shows, rewrites or closes the panel. While the panel
 * exists, it is registered with ArmedGrants, and that registration has to end with it.
 */
#include "views/panels/WindowSharingNoticePanel.h"

#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>

#include "input/ArmedGrants.h"
#include "views/panels/PanelInFront.h"
#include "views/panels/PanelTexts.h"

namespace velkora {

WindowSharingNoticePanel::WindowSharingNoticePanel(Executor& main)
    : WindowSharingNoticePanel(main, ArmedGrants::shared()) {}

WindowSharingNoticePanel::WindowSharingNoticePanel(Executor& main, ArmedGrants& grants) : main_(main), grants_(grants) {}

WindowSharingNoticePanel::~WindowSharingNoticePanel() { close(); }

std::function<void(const std::string&, const std::string&, bool)> WindowSharingNoticePanel::ownerAsked() {
    // Told after the panel went, it only posts to the main actor, which outlives it, and drops the news there.
    return [this, &main = main_, alive = std::weak_ptr<Alive>(alive_)](const std::string& deviceID,
                                                                       const std::string& deviceName, bool asking) {
        main.post([this, alive, deviceID, deviceName, asking] {
            if (alive.lock()) follow(deviceID, deviceName, asking);
        });
    };
}

// Devices are keyed by ID, so two with the same name get two lines, and one that asks again only
// updates its name. If A and B ask and A stops, the panel is rewritten with B alone; when B stops,
// it closes.
void WindowSharingNoticePanel::follow(const std::string& deviceID, const std::string& deviceName, bool asking) {
    if (asking) {
        asking_[deviceID] = deviceName;
    } else if (asking_.erase(deviceID) == 0) {
        // A device that was not asking changes nothing, so the panel is left as it is.
        return;
    }
    if (asking_.empty()) return close();
    show();
}

void WindowSharingNoticePanel::show() {
    QStringList lines;
    for (const auto& [device, name] : asking_)
        lines << QObject::tr("%1 asks to see windows of this computer.").arg(QString::fromStdString(name));
    // The window deletes itself when closed, which empties window_, so the next request builds a
    // new one.
    const bool made = !window_;
    if (made) {
        auto* window = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
        window->setObjectName("windowSharingNotice");
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->setWindowTitle(QObject::tr("Window Sharing"));
        window->setFixedWidth(420);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(12);
        heading_ = panelHeading({}, window);
        layout->addWidget(heading_);
        layout->addWidget(panelNote(QObject::tr("Choose the windows to share in the desktop's window that opened. "
                                                "Nothing is shared until you choose, and until then no device can "
                                                "click or press Enter or Space on this computer."),
                                    window));
        window_ = window;
        // The owner may have the privacy shield up: the panel, which takes no clicks, stands above it.
        keepAboveShield(*window);
        grants_.setShown(window, true);
        // Covers a window destroyed by some way other than close(), so the registration does not
        // outlast it. The window pointer serves only as a key here, as the widget is already being
        // torn down.
        QObject::connect(window, &QObject::destroyed, [&grants = grants_, window] { grants.setShown(window, false); });
    }
    heading_->setText(lines.join('\n'));
    window_->adjustSize();
    // Only a new panel is placed and raised; a further device just changes the text, leaving the
    // panel where the owner may have moved it.
    if (!made) return;
    if (place) place(*window_);
    else showPanelInFront(*window_);
    window_->raise();
}

void WindowSharingNoticePanel::close() {
    asking_.clear();
    QWidget* window = window_.data();
    // Cleared before the window closes, so a show() that follows makes a new window instead of
    // reusing one about to be deleted.
    window_ = nullptr;
    if (!window) return;
    // Unregistered right away, because deletion after close() waits for the event loop; the
    // destroyed handler then repeats the call.
    grants_.setShown(window, false);
    window->close();
}

}  // namespace velkora
