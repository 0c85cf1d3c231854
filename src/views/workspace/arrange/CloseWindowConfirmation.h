#pragma once
// Asks before one of the other computer's windows is closed from its pane. The question names the
// window by its title in the sender's window list ("this window" when the list has none for it). The
// pane waiting for an answer is remembered while the question is up; "Close Window" closes that pane's
// window on the other computer, and any way out (either button, Escape, the window manager) forgets it.
#include <memory>
#include <optional>
#include <string>

#include <QMessageBox>

namespace velkora {

class WindowCloseSource;

// "Close <title> on the other computer?" for the window the pane shows.
std::string closeWindowConfirmationTitle(const WindowCloseSource& model, const std::string& tile);

class CloseWindowConfirmation final : public QMessageBox {
public:
    CloseWindowConfirmation(QWidget* parent, std::shared_ptr<WindowCloseSource> model);
    // Puts the question up for the pane's window; a question already up is replaced.
    void ask(const std::string& tile);
    // The pane whose window waits for an answer; none while no question is up.
    const std::optional<std::string>& pending() const { return pending_; }
    QAbstractButton* closeButton() const { return close_; }

private:
    std::shared_ptr<WindowCloseSource> model_;
    std::optional<std::string> pending_;
    QAbstractButton* close_ = nullptr;
};

}  // namespace velkora
