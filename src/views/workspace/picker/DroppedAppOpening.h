#pragma once
// An app dragged out of the picker and dropped on the workspace: asks whether to open it on the other
// computer (asking for control first where that is needed), and then asks what its opening needs asked
// (which of several new windows, or why it failed and what next), over `parent`, while the picker is
// closed. Its window goes where the app was dropped. Reads the model on every change and acts only
// through it. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace velkora {

class WindowPickerSource;

class DroppedAppOpening final : public QObject {
public:
    // `sessionConnected` tells whether the stream session is connected now; `chooseWindow` opens the
    // picker for the person to choose a window instead.
    DroppedAppOpening(QWidget* parent, std::shared_ptr<WindowPickerSource> model, std::string senderName,
                      std::function<bool()> sessionConnected, std::function<void()> chooseWindow);
    ~DroppedAppOpening() override;

    // The dialogs while they are up; none otherwise.
    QMessageBox* confirmation() const { return confirmation_; }
    QMessageBox* windowChoice() const { return choice_; }
    QMessageBox* failureAlert() const { return failure_; }

private:
    void refresh();
    void confirm();
    // Replaces `box` unless it still asks this round's question; true when a new one is to be shown.
    bool needsNewBox(QPointer<QMessageBox>& box, int& round, bool presented);
    void dismissed(int round);

    QPointer<QWidget> parent_;
    std::shared_ptr<WindowPickerSource> model_;
    std::string senderName_;
    std::function<bool()> sessionConnected_;
    std::function<void()> chooseWindow_;
    uint64_t observer_ = 0;
    std::optional<std::string> asked_;  // the app drop the confirmation was shown for
    QPointer<QMessageBox> confirmation_;
    QPointer<QMessageBox> choice_;
    QPointer<QMessageBox> failure_;
    int choiceRound_ = -1;
    int failureRound_ = -1;
};

}  // namespace velkora
