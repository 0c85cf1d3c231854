#pragma once
// The privacy shield's section of the sender's settings as a group of rows: the two kinds of session, the
// relock time, the confirmation that turning a kind off asks for (its "Turn Off" counts only when this
// computer's own pointer clicks it) and the caption after a failed owner check. A settings page embeds
// it. Main thread only.
#include <QGroupBox>
#include <memory>

#include "power/PrivacyShieldSettingsSection.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

namespace velkora {

class InputOriginTracker;

class PrivacyShieldSettingsSectionView final : public QGroupBox {
public:
    PrivacyShieldSettingsSectionView(UserDefaults& defaults, PrivacyShield& shield, QWidget* parent = nullptr);
    ~PrivacyShieldSettingsSectionView() override;

private:
    void refresh();

    PrivacyShieldSettingsSection section_;
    std::unique_ptr<InputOriginTracker> tracker_;
    QCheckBox* remote_ = nullptr;
    QCheckBox* local_ = nullptr;
    QComboBox* relock_ = nullptr;
    QFrame* confirmation_ = nullptr;
    QLabel* confirmationTitle_ = nullptr;
    QLabel* confirmationMessage_ = nullptr;
    QLabel* caption_ = nullptr;
};

}  // namespace velkora
