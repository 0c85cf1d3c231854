#pragma once
// The title row's button that asks the other computer to lock its screen: shown while the other computer
// offers locking, pressable while the session allows input and no lock request waits for its answer. With
// control held it locks at once; without, it asks the person to confirm that control is asked for first,
// waits for the owner's answer, and says how that ended. Its tip tells how the last request ended.
#include <memory>

#include <QPointer>
#include <QPushButton>

class QMessageBox;

namespace velkora {

class LockSenderSource;

class LockSenderButton final : public QPushButton {
public:
    LockSenderButton(std::shared_ptr<LockSenderSource> model, QWidget* parent);
    ~LockSenderButton() override;
    void refresh();

private:
    // The question or notice of the lock flow's phase, one box at a time, none while it is idle or waits.
    void showFlow();
    void closeBox();

    std::shared_ptr<LockSenderSource> model_;
    uint64_t observer_ = 0;
    QPointer<QMessageBox> box_;
    QString boxText_;
};

}  // namespace velkora
