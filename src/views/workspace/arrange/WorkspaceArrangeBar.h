#pragma once
// The bar shown near the bottom of the picture while the tiles are arranged: "Undo" and "Redo" while
// there is a step to take, the "Layouts" menu (save this layout, the layouts saved for this sender, the
// arrangements that fit the window) and "Done", which ends arranging. "Save This Layout…" asks for a
// name in the "Save Layout" prompt.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

class QInputDialog;
class QMenu;
class QPushButton;
class QToolButton;

namespace velkora {

class WorkspaceModel;

class WorkspaceArrangeBar final : public QWidget {
public:
    static constexpr const char* kSaveMessage =
        "Saved layouts are kept for this computer. Their windows are matched again when you use one.";

    WorkspaceArrangeBar(std::shared_ptr<WorkspaceModel> model, QWidget* parent);
    // Reads the model's history again.
    void refresh();
    // The "Save Layout" prompt, while it is open.
    QInputDialog* savePrompt() const { return prompt_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fillLayoutsMenu();
    // What the menu's entries are made of: the model's capacity and its saved layouts.
    std::vector<std::string> menuShows() const;
    void openSavePrompt();

    std::shared_ptr<WorkspaceModel> model_;
    QPushButton* undo_ = nullptr;
    QPushButton* redo_ = nullptr;
    QToolButton* layouts_ = nullptr;
    QMenu* menu_ = nullptr;
    QPushButton* done_ = nullptr;
    QInputDialog* prompt_ = nullptr;
    std::optional<std::vector<std::string>> menuShown_;  // none before the first fill
};

}  // namespace velkora
