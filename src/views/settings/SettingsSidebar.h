#pragma once
// The settings window's left pane: a search field, the list of pages (or, while searching, the ranked
// results, or a "No Results" note), and the quit button. Choosing a row opens its page; the selection
// follows the navigation model when the page changes by other means. Main thread only.
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/window/SettingsNavigationModel.h"
#include "settings/window/SettingsSearchIndex.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStackedWidget;

namespace velkora {

class SettingsSidebar final : public QWidget {
public:
    // What one window's sidebar lists and searches, its width limits and its quit button.
    struct Catalogue {
        std::vector<SettingsCategory> pages;
        const std::vector<SettingsSearchItem>* items;
        int minimumWidth;
        std::string quitTitle;
        std::string quitToolTip;
        // The sender's settings window.
        static Catalogue sender();
    };

    // `quit` asks the application to end, as its own Quit does.
    SettingsSidebar(SettingsNavigationModel& navigation, std::function<void()> quit, QWidget* parent = nullptr)
        : SettingsSidebar(navigation, Catalogue::sender(), std::move(quit), parent) {}
    SettingsSidebar(SettingsNavigationModel& navigation, Catalogue catalogue, std::function<void()> quit,
                    QWidget* parent = nullptr);
    ~SettingsSidebar() override;

    static constexpr int kMinimumWidth = 190;
    static constexpr int kMaximumWidth = 260;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool searching() const;
    std::optional<SidebarItem> resolvedSelection() const;
    void searchTextChanged();
    void rebuildRows();
    // The one way the selection changes: reacts only to a real change, then opens the row's page.
    void select(std::optional<SidebarItem> item);
    void showSelection();
    std::optional<SidebarItem> itemOf(const QListWidgetItem* row) const;

    SettingsNavigationModel& navigation_;
    const Catalogue catalogue_;
    std::function<void()> quit_;
    QLineEdit* search_;
    QStackedWidget* listOrNote_;
    QListWidget* list_;
    QWidget* noResults_;
    QLabel* noResultsDetail_;
    QPushButton* quitButton_;
    std::vector<SettingsSearchItem> results_;
    std::optional<std::string> pickedID_;
    std::optional<SidebarItem> selection_;
    // The page shown when the mouse went down on a row: a click on that page's row takes it to its root.
    std::optional<SettingsCategory> shownAtPress_;
    std::shared_ptr<void> navigationToken_;
};

}  // namespace velkora
