#pragma once
// The one renderer of settings pages: draws a page model (title, then each section's header, rows and
// footer) as widgets, names every control for assistive technology, and hands clicks and switches to the
// row's action. `show` replaces what is drawn with a new model of the same or another page.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "settings/SettingsPage.h"

class QVBoxLayout;

namespace velkora {

class InputOriginTracker;

class SettingsPageView final : public QWidget {
public:
    // Makes the block an embedded row names, or none when there is no such block.
    using Embedder = std::function<QWidget*(const std::string& name, QWidget* parent)>;

    explicit SettingsPageView(QWidget* parent = nullptr, Embedder embedder = {});
    ~SettingsPageView() override;
    void show(SettingsPage page);
    const SettingsPage& page() const { return page_; }

private:
    QWidget* rowWidget(const SettingsRow& row, size_t section, size_t index);
    QWidget* embeddedWidget(const std::string& name);
    // Draws one row again after its model changed; `valueOnly`: nothing but its value changed.
    void redrawRow(size_t section, size_t index, bool valueOnly);

    Embedder embedder_;
    // Embedded blocks keep their own state: a redraw moves them into the new content.
    std::map<std::string, QPointer<QWidget>> embedded_;
    SettingsPage page_;
    // Each section's row widgets, in the model's order.
    std::vector<std::vector<QWidget*>> rowWidgets_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    // Where clicks come from, for buttons that act only for this computer's own input; made on first use.
    std::unique_ptr<InputOriginTracker> origins_;
};

}  // namespace velkora
