/*
 * Builds both steps of the question at once as sibling widgets and shows one of them at a time.
 * Buttons that answer go through answer(), which hands the decision to the caller's callback once;
 * All Files… and Back go through confirmAll(), which swaps the steps. Whether a button is enabled
 * is decided in refresh() alone, from the arming delay and shown_.alwaysAllowed. It runs at
 * construction, on each change of step and whenever the arming changes.
 */
#include "views/panels/FilesConsentPanelView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "views/guard/ArmedGrantWatch.h"
#include "views/panels/GrantButtons.h"
#include "views/panels/SecurityPanelContent.h"

namespace velkora {
namespace {

QLabel* filesPanelHeadline(const QString& text, QWidget* parent) {
    QLabel* headline = securityPanelText(text, false, parent);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    return headline;
}

// One step of the panel: its texts over its rows of buttons.
struct FilesPanelStep {
    // The struct is only a handle used while building: the widgets and layouts belong to their Qt
    // parents and stay when the local FilesPanelStep goes out of scope.
    explicit FilesPanelStep(QWidget* parent) : widget(new QWidget(parent)) {
        auto* column = new QVBoxLayout(widget);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(18);
        texts = new QVBoxLayout();
        texts->setSpacing(6);
        buttons = new QVBoxLayout();
        buttons->setSpacing(8);
        column->addLayout(texts);
        column->addLayout(buttons);
    }
    QHBoxLayout* row() {
        auto* r = new QHBoxLayout();
        r->setSpacing(8);
        buttons->addLayout(r);
        return r;
    }
    QWidget* widget;
    QVBoxLayout* texts;
    QVBoxLayout* buttons;
};

}  // namespace

FilesConsentPanelView::FilesConsentPanelView(FilesConsentPrompt::Shown shown, std::function<void(FilesConsentDecision)> decide,
                                             Scheduler& arming, QWidget* parent)
    : QWidget(parent), shown_(std::move(shown)), decide_(std::move(decide)),
      arming_(std::make_unique<ArmsAfterDelay>(arming, [this] { refresh(); }, kArmingDelay)) {
    setFixedWidth(420);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    const QString name = QString::fromStdString(shown_.name);
    // Without requested capabilities this is the plain question to browse, which gets the two-way
    // Always choice; otherwise there is a single Always button and nothing leads to the second
    // step.
    const bool plain = !shown_.capabilities;

    // Each button made here lands in both grants_ and armed_, so it is listed by grantButtons()
    // and stays disabled until the delay has passed.
    auto grant = [this](const QString& text, FilesConsentDecision decision, QWidget* parent) {
        auto* button = new GrantButton(text, [this, decision] { answer(decision); }, {}, parent);
        answersDevice(*button, shown_.peerID);
        grants_.push_back(button);
        armed_.push_back(button);
        return button;
    };
    // For buttons that give nothing by themselves. They are ordinary push buttons, so a keyboard
    // or accessibility press works on them too.
    auto plainButton = [](const QString& text, QWidget* parent, std::function<void()> pressed) {
        auto* button = new QPushButton(text, parent);
        button->setAutoDefault(false);
        QObject::connect(button, &QPushButton::clicked, parent, std::move(pressed));
        return button;
    };

    FilesPanelStep first(this);
    first.texts->addWidget(filesPanelHeadline(
        QString::fromStdString(filesConsentHeadline(shown_.name, shown_.capabilities)), first.widget));
    first.texts->addWidget(securityPanelText(
        plain ? tr("It can see the files in the folders you approved in Velkora Settings, preview them and save copies "
                   "on the device. It can't change anything. Opening a file on this computer also needs control.")
              : tr("Only in the folders it may browse. Replaced and deleted items go to the Trash."),
        true, first.widget));
    if (!shown_.alwaysAllowed)
        first.texts->addWidget(
            securityPanelText(tr("Always Allow isn't available while a device controls this computer."), true, first.widget));
    QHBoxLayout* answers = first.row();
    answers->addWidget(plainButton(tr("Not Now"), first.widget, [this] { answer(FilesConsentDecision::deny); }));
    answers->addWidget(grant(tr("Allow This Session"), FilesConsentDecision::session, first.widget));
    if (plain) {
        QHBoxLayout* always = first.row();
        QPushButton* approved = grant(tr("Always Allow Approved Folders"), FilesConsentDecision::alwaysSelectedFolders, first.widget);
        QPushButton* all = plainButton(tr("All Files…"), first.widget, [this] { confirmAll(true); });
        // All Files… only opens the second step, so it is no GrantButton and is missing from
        // grants_. It still waits for the arming, because a stray click should not change the step
        // either.
        armed_.push_back(all);
        always_ = {approved, all};
        always->addWidget(approved);
        always->addWidget(all);
    } else {
        QPushButton* device = grant(tr("Always Allow for This Device"), FilesConsentDecision::alwaysSelectedFolders, first.widget);
        // This button sends the same alwaysSelectedFolders decision as Always Allow Approved
        // Folders does in the plain question.
        always_ = {device};
        first.buttons->addWidget(device);
    }
    main_ = first.widget;
    outer->addWidget(main_);

    FilesPanelStep second(this);
    second.texts->addWidget(filesPanelHeadline(tr("Allow %1 to read all your accessible files?").arg(name), second.widget));
    second.texts->addWidget(securityPanelText(
        tr("From now on it can browse, preview and save copies of everything in your home folder and on drives mounted "
           "under /media, /run/media or /mnt that Velkora can read — without asking again, until you change it in "
           "Settings ▸ Devices. Settings and key folders such as ~/.config, ~/.ssh and ~/.gnupg, other users' files and "
           "the rest of the system stay out of reach. It can't change or delete anything unless you allow that "
           "separately."),
        true, second.widget));
    QHBoxLayout* confirm = second.row();
    confirm->addWidget(plainButton(tr("Back"), second.widget, [this] { confirmAll(false); }));
    confirm->addWidget(grant(tr("Allow All Accessible Files"), FilesConsentDecision::alwaysAllAccessible, second.widget));
    confirmation_ = second.widget;
    confirmation_->hide();
    outer->addWidget(confirmation_);

    // Starts the first delay under the key "main". Nothing is armed yet, so the refresh() that
    // follows disables every button in armed_.
    arming_->appeared("main");
    refresh();
}

// Defined here because the header only declares ArmsAfterDelay, and unique_ptr needs the complete
// type to delete it.
FilesConsentPanelView::~FilesConsentPanelView() = default;

void FilesConsentPanelView::escape() {
    if (confirmingAll_) confirmAll(false);
    else answer(FilesConsentDecision::deny);
}

void FilesConsentPanelView::answer(FilesConsentDecision decision) {
    // decide_ is emptied before it is called, so a further press, or refuse() when the callback
    // closes the panel, finds nothing left to call.
    if (auto once = std::exchange(decide_, nullptr)) once(decision);
}

void FilesConsentPanelView::confirmAll(bool confirming) {
    // Checked here as well as through the button's enabled state, since the second step's grant is
    // not in always_ and this is what keeps it out of reach while Always is unavailable. Going
    // back is never blocked.
    if (confirming && !(arming_->armed() && shown_.alwaysAllowed)) return;
    confirmingAll_ = confirming;
    main_->setVisible(!confirming);
    confirmation_->setVisible(confirming);
    // The new key restarts the delay, so a double click on All Files… cannot also confirm. If the
    // panel opens at 0 ms and the step changes at 1000 ms, the confirming button works from 1800
    // ms; Back at 2000 ms leaves the first step disabled until 2800 ms.
    arming_->show(confirming ? "all" : "main");
    refresh();
}

void FilesConsentPanelView::refresh() {
    for (QPushButton* button : armed_) button->setEnabled(arming_->armed());
    // Must come after the loop above, which has just enabled the Always buttons too if the delay
    // has passed.
    if (!shown_.alwaysAllowed)
        for (QPushButton* button : always_) button->setEnabled(false);
}

}  // namespace velkora
