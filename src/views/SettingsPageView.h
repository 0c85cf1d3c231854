#pragma once
// The one renderer of settings pages: draws a page model (title, then each section's header, rows and
// footer) as widgets, names every control for assistive technology, and hands clicks and switches to the
// row's action. `show` replaces what is drawn with a new model of the same or another page.
#include <QWidget>

#include "settings/SettingsPage.h"

class QVBoxLayout;

namespace velkora {

class SettingsPageView final : public QWidget {
public:
    explicit SettingsPageView(QWidget* parent = nullptr);
    void show(SettingsPage page);
    const SettingsPage& page() const { return page_; }

private:
    QWidget* rowWidget(const SettingsRow& row, size_t section, size_t index);

    SettingsPage page_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
};

}  // namespace velkora
