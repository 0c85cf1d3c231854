#pragma once
// The receiver window's second title-bar accessory (right of the input indicator, 190 x 28): while the
// sender offers its windows, "Windows" opens the window picker, and in Window mode "Arrange" switches
// arranging the tiles on this computer on and off. Once the sender said its desktop cannot show windows
// one by one, "Windows" says why in its tooltip and accessible description. It follows the workspace model.
#include <memory>

#include <QPointer>
#include <QPushButton>
#include <QWidget>


namespace velkora {

class WorkspaceTitlebarSource;

class SenderWorkspaceTitlebar final : public QWidget {
public:
    static constexpr int kWidth = 190, kHeight = 28;

    SenderWorkspaceTitlebar(std::shared_ptr<WorkspaceTitlebarSource> model, QWidget* parent = nullptr);
    ~SenderWorkspaceTitlebar() override;

    // Reads the model again.
    void refresh();
    QPushButton* windowsButton() const { return windows_; }
    QPushButton* arrangeButton() const { return arrange_; }

private:
    std::shared_ptr<WorkspaceTitlebarSource> model_;
    uint64_t observer_ = 0;
    QPointer<QPushButton> windows_;
    QPointer<QPushButton> arrange_;
};

}  // namespace velkora
