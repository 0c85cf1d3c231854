/*
 * Shows the privacy shield's settings as rows of controls over a section object that holds the
 * state and makes the decisions. User input goes to the section, which reports back through
 * onChange, and refresh() then redraws every changing control from it. The widgets keep no
 * settings of their own. The confirmation and the failure caption are built once and only shown or
 * hidden.
 */
#include "views/shield/PrivacyShieldSettingsSectionView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "views/guard/InputOriginTracker.h"

namespace velkora {

PrivacyShieldSettingsSectionView::PrivacyShieldSettingsSectionView(UserDefaults& defaults, PrivacyShield& shield, QWidget* parent)
    : QGroupBox("Privacy Shield", parent), section_(defaults, shield), tracker_(std::make_unique<InputOriginTracker>()) {
    auto* rows = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    rows->addLayout(form);
    remote_ = new QCheckBox("Remote Connections", this);
    local_ = new QCheckBox("Local Connections", this);
    relock_ = new QComboBox(this);
    relock_->setObjectName("relockPicker");
    // Each entry carries its minutes as item data, so the handler below doesn't depend on the
    // order or wording of the choices.
    for (int minutes : PrivacyShieldSettingsSection::kRelockChoices)
        relock_->addItem(QString::fromStdString(PrivacyShieldSettingsSection::relockChoiceText(minutes)), minutes);
    form->addRow(remote_);
    form->addRow(local_);
    form->addRow("Cover Again After", relock_);
    // The first argument picks the kind: true for remote, false for local. toggled() also fires
    // when code changes the box, which is why refresh() blocks signals.
    QObject::connect(remote_, &QCheckBox::toggled, this, [this](bool on) { section_.setEnabled(true, on); });
    QObject::connect(local_, &QCheckBox::toggled, this, [this](bool on) { section_.setEnabled(false, on); });
    // activated() fires only for a choice made by the user, not when refresh() sets the index.
    QObject::connect(relock_, &QComboBox::activated, this, [this](int index) {
        section_.setRelockMinutes(relock_->itemData(index).toInt());
    });

    // The confirmation of turning a kind off, in place under the toggles.
    confirmation_ = new QFrame(this);
    confirmation_->setObjectName("turnOffConfirmation");
    confirmation_->setFrameShape(QFrame::StyledPanel);
    auto* ask = new QVBoxLayout(confirmation_);
    confirmationTitle_ = new QLabel(confirmation_);
    QFont bold = confirmationTitle_->font();
    bold.setBold(true);
    confirmationTitle_->setFont(bold);
    confirmationMessage_ = new QLabel(confirmation_);
    confirmationMessage_->setWordWrap(true);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton("Cancel", confirmation_);
    auto* turnOff = new QPushButton("Turn Off", confirmation_);
    turnOff->setObjectName("turnOffButton");
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(turnOff);
    ask->addWidget(confirmationTitle_);
    ask->addWidget(confirmationMessage_);
    ask->addLayout(buttons);
    rows->addWidget(confirmation_);
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { section_.cancelTurnOff(); });
    // Goes through ButtonClickOrigin instead of a plain clicked() connection because
    // confirmTurnOff() has to be told where the click came from. Cancel changes no protection and
    // needs no origin.
    new ButtonClickOrigin(*turnOff, *tracker_, [this](InputOrigin origin) { section_.confirmTurnOff(origin); });

    caption_ = new QLabel(this);
    caption_->setObjectName("failureCaption");
    caption_->setStyleSheet("color: palette(mid);");
    rows->addWidget(caption_);
    auto* footer = new QLabel(
        "While a device is connected, your computer's own screens are covered in black; the device still sees and "
        "controls everything. Remote means Tailscale and other routed addresses; local means Wi-Fi, peer-to-peer, USB "
        "and hotspot. Someone at your computer can remove it with its login password, typed on its own keyboard; it "
        "covers again after the time above without use at your computer. It doesn't stop typing or clicking at your "
        "computer, and some system alerts can appear above it. Its message moves every minute and fades when no one "
        "is at your computer, so OLED screens don't burn in.",
        this);
    footer->setWordWrap(true);
    rows->addWidget(footer);

    // Set after all the widgets exist, since refresh() touches nearly all of them. The call that
    // follows gives them their first state and hides the confirmation and the caption if they have
    // nothing to show.
    section_.onChange = [this] { refresh(); };
    refresh();
}

// Cuts the link first, so that a change announced while the view is being torn down can't reach
// refresh().
PrivacyShieldSettingsSectionView::~PrivacyShieldSettingsSectionView() { section_.onChange = nullptr; }

void PrivacyShieldSettingsSectionView::refresh() {
    // The blockers last until the end of the function. Without them, setChecked() would emit
    // toggled() and send the section's own state back to it as if the user had clicked: a remote
    // kind just turned off would call setEnabled(true, false) again.
    const QSignalBlocker quietRemote(remote_), quietLocal(local_), quietRelock(relock_);
    // The box shows what the section holds, not what was last clicked, so a box unticked by the
    // user is ticked again here while its kind is still on.
    remote_->setChecked(section_.remoteOn());
    local_->setChecked(section_.localOn());
    // A stored time that isn't among the choices gives -1 from findData(), which leaves the picker
    // without a selection rather than showing a wrong time.
    relock_->setCurrentIndex(relock_->findData(section_.relockMinutes()));
    relock_->setEnabled(section_.relockEnabled());
    // Visible only while the section is waiting for an answer about one kind; the texts set below
    // don't matter while the frame is hidden.
    confirmation_->setVisible(section_.confirmingOff().has_value());
    confirmationTitle_->setText(QString::fromStdString(section_.confirmationTitle()));
    confirmationMessage_->setText(QString::fromStdString(section_.confirmationMessage()));
    const std::string caption = section_.failureCaption();
    caption_->setText(QString::fromStdString(caption));
    // A hidden label takes no room in the layout, so an empty caption leaves no gap above the
    // footer.
    caption_->setVisible(!caption.empty());
}

}  // namespace velkora
