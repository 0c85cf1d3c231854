/*
 * Asks the user whether a peer may share the clipboard and passes on one answer per request.
 * showConsentPanel() replaces an open panel, builds the new one and routes its buttons, Escape and
 * the window's own callback through one shared responder. The allowing buttons start disabled and
 * are registered with guard_, whose refusals are logged and answered with a beep.
 * closeConsentPanel() takes the panel down, and window_ tracks the one that is open.
 */
#include "views/panels/ClipboardConsentPanel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/Log.h"
#include "views/guard/ArmedGrantWatch.h"
#include "views/panels/GrantPanelWindow.h"
#include "views/panels/PanelInFront.h"

namespace velkora {
namespace {

QLabel* clipboardPanelText(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

ClipboardConsentPanel::ClipboardConsentPanel(LogLine log)
    : log_(std::move(log)), guard_([this] {
          // The injected log takes precedence, and the program's own log is used when none was
          // given.
          if (log_) log_(kInjectedGrantRefusedLine);
          else velkora::log(kInjectedGrantRefusedLine);
          QApplication::beep();
      }) {}

// The window is made without being given a parent, so it has to be closed here to go away with
// this object.
ClipboardConsentPanel::~ClipboardConsentPanel() { closeConsentPanel(); }

void ClipboardConsentPanel::showConsentPanel(const std::string& name, const std::string& peerID, bool alwaysAllowed,
                                             ClipboardConsentPresenter::Decide answer) {
    closeConsentPanel();
    // The copies of respond share this one answer. It is emptied before it is called, so a second
    // decision finds nothing: if closing the window after "Allow This Session" reports a denial,
    // that is dropped. Holding the function in a local also keeps it alive should the answer close
    // the panel.
    auto decide = std::make_shared<ClipboardConsentPresenter::Decide>(std::move(answer));
    auto respond = [decide](ClipboardConsentDecision decision) {
        if (auto once = std::exchange(*decide, nullptr)) once(decision);
    };
    auto* window = new GrantPanelWindow([respond] { respond(ClipboardConsentDecision::deny); });
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QObject::tr("Clipboard Request"));
    keepShieldUnder(*window);
    constexpr int kWidth = 380;

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(18);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto* headline = clipboardPanelText(
        QObject::tr("%1 wants to share the clipboard with this computer").arg(QString::fromStdString(name)), "headline", window);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    texts->addWidget(headline);
    texts->addWidget(clipboardPanelText(
        QObject::tr("What you copy here can be pasted there, and the other way round, as set in Settings ▸ Clipboard. "
                    "Copies can contain passwords or private messages; Velkora skips items that apps mark as private, "
                    "but can't recognize every one. Clipboard sharing never gives control of this computer or access to "
                    "its files."),
        "explanation", window));
    if (!alwaysAllowed)
        texts->addWidget(clipboardPanelText(
            QObject::tr("Always Allow isn't available while a device controls this computer."), "caption", window));
    layout->addLayout(texts);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    auto* notNow = window->addButton(QObject::tr("Not Now"), "notNow");
    QObject::connect(notNow, &QPushButton::clicked, window, [respond] { respond(ClipboardConsentDecision::deny); });
    window->escape = [respond] { respond(ClipboardConsentDecision::deny); };
    buttons->addWidget(notNow);
    // Buttons belong to the window and die with it, while this list is copied into the timer and
    // the guard, hence the QPointer.
    std::vector<QPointer<QPushButton>> granting;
    auto* session = window->addButton(QObject::tr("Allow This Session"), "allowSession");
    QObject::connect(session, &QPushButton::clicked, window, [respond] { respond(ClipboardConsentDecision::session); });
    buttons->addWidget(session);
    granting.push_back(session);
    // When a lasting grant is not offered the button is not made at all, rather than disabled. The
    // list then holds one button instead of two, and the caption above gives the reason.
    if (alwaysAllowed) {
        auto* always = window->addButton(QObject::tr("Always Allow"), "alwaysAllow");
        QObject::connect(always, &QPushButton::clicked, window, [respond] { respond(ClipboardConsentDecision::always); });
        buttons->addWidget(always);
        granting.push_back(always);
    }
    buttons->addStretch();
    layout->addLayout(buttons);

    // A click meant for whatever was under the pointer when the panel appeared must not allow anything.
    for (QPushButton* button : granting) {
        button->setEnabled(false);
        watchArmedGrant(*button);
        answersDevice(*button, peerID);
    }
    // The window is the timer's context: if it is destroyed within the second, the call is
    // dropped, so the buttons need no null check.
    QTimer::singleShot(1000, window, [granting] {
        for (QPushButton* button : granting) button->setEnabled(true);
    });

    window_ = window;
    // Only the allowing buttons are kept from made-up input: anyone may decline, by click or Escape.
    guard_.guard(*window, [window, granting](QPoint at) {
        return anyGrantAt(*window, {granting.begin(), granting.end()}, at);
    });
    // As tall as its wrapped texts are at its width: the size a layout suggests is for its own width, and
    // cut the texts at the top and bottom at this one.
    layout->activate();
    // The height includes the margins: at a width of 380, with 20 on each side, the texts wrap at
    // 340. A longer name or the extra caption makes the panel taller, not wider.
    window->setFixedSize(kWidth, layout->totalHeightForWidth(kWidth));
    showPanelInFront(*window);
}

void ClipboardConsentPanel::closeConsentPanel() {
    QWidget* window = window_.data();
    // Cleared before closing, so a call that comes back in meanwhile finds no panel and returns.
    window_ = nullptr;
    if (!window) return;
    static_cast<GrantPanelWindow*>(window)->forgetClose();
    // The window deletes itself once closed, so this is the last use of the pointer.
    window->close();
}

}  // namespace velkora
