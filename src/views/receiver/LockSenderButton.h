#pragma once
// The title row's button that asks the other computer to lock its screen: shown while the other computer
// offers locking, pressable while this computer holds input control and no lock request waits for its
// answer. Its tip tells how the last request ended.
#include <memory>

#include <QPushButton>

namespace velkora {

class WorkspaceModel;

class LockSenderButton final : public QPushButton {
public:
    LockSenderButton(std::shared_ptr<WorkspaceModel> model, QWidget* parent);
    ~LockSenderButton() override;
    void refresh();

private:
    std::shared_ptr<WorkspaceModel> model_;
    uint64_t observer_ = 0;
};

}  // namespace velkora
