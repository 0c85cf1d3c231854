#pragma once
// The one renderer of settings pages: draws a page model (title, then each section's header, rows and
// footer) as widgets, names every control for assistive technology, and hands clicks and switches to the
// row's action. `show` replaces what is drawn with a new model of the same or another page; a new model of
// the page shown keeps the widgets of the rows it still has (a press, a focus or a typing under way goes
// on) and adds, removes or draws again only the rows that came, went or changed.
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "settings/SettingsPage.h"

class QFrame;
class QLabel;
class QVBoxLayout;

namespace velkora {

class FocusedWheelFilter;
class InputOriginTracker;

class SettingsPageView final : public QWidget {
public:
    // Makes the block an embedded row names, or none when there is no such block.
    using Embedder = std::function<QWidget*(const std::string& name, QWidget* parent)>;

    explicit SettingsPageView(QWidget* parent = nullptr, Embedder embedder = {});
    ~SettingsPageView() override;
    void show(SettingsPage page);
    const SettingsPage& page() const { return page_; }
    // The drawn row whose model carries `anchor`; none when no row does.
    QWidget* anchoredRow(const std::string& anchor) const;

private:
    // Where a drawn row's model sits in `page_` now: its widget's actions read the row through it, and a
    // new model of the page moves it.
    struct RowPlace {
        size_t section = 0;
        size_t index = 0;
    };
    struct DrawnRow {
        QWidget* widget = nullptr;
        std::shared_ptr<RowPlace> place;
    };
    struct DrawnSection {
        QLabel* header = nullptr;
        QFrame* box = nullptr;
        QLabel* footer = nullptr;
        std::vector<DrawnRow> rows;
        // Its header, box and footer, as they stand in the page's column (none where it has none).
        std::array<QWidget*, 3> parts() const;
    };

    // Draws `page_` anew in fresh content.
    void drawAnew();
    // Brings what is drawn of the same page to `page`, row by row.
    void update(SettingsPage page);
    DrawnSection drawSection(size_t section);
    DrawnRow drawRow(size_t section, size_t index);
    void setFooter(DrawnSection& drawn, const std::string& footer);
    QWidget* rowWidget(const SettingsRow& row, const std::shared_ptr<RowPlace>& place);
    QWidget* embeddedWidget(const std::string& name);
    const SettingsRow& rowAt(const RowPlace& place) const { return page_.sections[place.section].rows[place.index]; }
    // Draws one row again after its model changed; `valueOnly`: nothing but its value changed.
    void redrawRow(DrawnRow& drawn, bool valueOnly);
    // Shows on a kept row's widget what its model says where the person changed it and the model did not
    // follow.
    void showModelState(QWidget* widget, const SettingsRow& row);
    // Takes a row off the page: it goes once control returns to the loop (it may be in its own click).
    void dropRow(QWidget* widget, QWidget* box);
    // The embedded blocks the page no longer shows go.
    void dropUnusedBlocks();
    // Before `leaving` is hidden: the keyboard it holds goes to the page. Hidden with it, it would pass to
    // the next control as by the Tab key, and a text field taking it that way selects its whole text.
    void keepFocusFrom(QWidget* leaving);

    Embedder embedder_;
    // Embedded blocks keep their own state: a redraw moves them into the new content.
    std::map<std::string, QPointer<QWidget>> embedded_;
    SettingsPage page_;
    // Each section as drawn, in the model's order.
    std::vector<DrawnSection> drawn_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    // The content's column, and where its first section starts in it.
    QVBoxLayout* stack_ = nullptr;
    int firstSectionItem_ = 0;
    // Where clicks come from, for buttons that act only for this computer's own input; made on first use.
    std::unique_ptr<InputOriginTracker> origins_;
    // Keeps the wheel from the page's pop-ups, sliders and spin boxes until they have the focus.
    FocusedWheelFilter* wheelFilter_;
};

}  // namespace velkora
