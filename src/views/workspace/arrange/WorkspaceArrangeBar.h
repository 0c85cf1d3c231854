#pragma once
// The bar shown near the bottom of the picture while the tiles are arranged: "Undo" and "Redo", each
// enabled while there is a step to take and in its place either way, the "Layouts" menu (save this layout, the layouts saved for this sender, the
// arrangements that fit the window) and "Done", which ends arranging. "Save This Layout…" asks for a
// name in the "Save Layout" prompt.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

class QInputDialog;
class QMenu;
class QPushButton;
class QToolButton;

namespace velkora {

class WorkspaceArrangeSource;

class WorkspaceArrangeBar final : public QWidget {
public:
    static constexpr const char* kSaveMessage =
        "Saved layouts are kept for this computer. Their windows are matched again when you use one.";

    WorkspaceArrangeBar(std::shared_ptr<WorkspaceArrangeSource> model, QWidget* parent);
    // Reads the model's history again.
    void refresh();
    // The "Save Layout" prompt, while it is open.
    QInputDialog* savePrompt() const { return prompt_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fillLayoutsMenu();
    // Whether the model's capacity or saved layouts differ from what the menu's entries were made of.
    bool menuStale() const;
    void openSavePrompt();

    std::shared_ptr<WorkspaceArrangeSource> model_;
    QPushButton* undo_ = nullptr;
    QPushButton* redo_ = nullptr;
    QToolButton* layouts_ = nullptr;
    QMenu* menu_ = nullptr;
    QPushButton* done_ = nullptr;
    QInputDialog* prompt_ = nullptr;
    struct MenuShows {
        int capacity = 0;
        std::vector<std::pair<std::string, std::string>> layouts;  // id and name
    };
    std::optional<MenuShows> menuShown_;  // none before the first fill
    bool measured_ = false;
};

}  // namespace velkora
