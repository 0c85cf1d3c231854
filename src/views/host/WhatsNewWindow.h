#pragma once
// The What's New window and its view: the header with the program's icon and title, the highlight rows
// with their tiles, the "Also New" list and the Continue button.
#include <QWidget>
#include <functional>

#include "shell/WhatsNewPresenter.h"

namespace velkora {

// The window's content for one release and platform; rebuilt for every show.
class WhatsNewView final : public QWidget {
public:
    WhatsNewView(const WhatsNewRelease& release, WhatsNewPlatform platform, std::function<void()> onDone, QWidget* parent = nullptr);
};

class QtWhatsNewWindow final : public QWidget, public WhatsNewWindow {
public:
    QtWhatsNewWindow();
    ~QtWhatsNewWindow() override;

    void show(const WhatsNewRelease& release, WhatsNewPlatform platform, std::function<void()> onDone, bool activate) override;
    bool isVisible() const override { return QWidget::isVisible(); }
    void orderOut() override { QWidget::hide(); }
    void close() override { QWidget::close(); }
    void setWillClose(std::function<void()> handler) override { willClose_ = std::move(handler); }

    WhatsNewView* view() const { return view_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    WhatsNewView* view_ = nullptr;
    std::function<void()> willClose_;
};

// A symbol name of the catalogue drawn as a glyph this desktop's fonts have.
QString whatsNewGlyph(const std::string& symbol);

}  // namespace velkora
