#pragma once
// The window of a panel that asks the owner to grant a device something: closing it is the owner's "no",
// answered once; a panel taken down by the program forgets that answer first. Its buttons are answered
// by pointer only: no focus, no default, nothing a key could press.
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <utility>

namespace velkora {

class GrantPanelWindow final : public QWidget {
public:
    explicit GrantPanelWindow(std::function<void()> closed) : closed_(std::move(closed)) {}
    void forgetClose() { closed_ = nullptr; }
    // Escape's refusal, when the panel has one.
    std::function<void()> escape;

    QPushButton* addButton(const QString& text, const char* name) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(name);
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
        button->setDefault(false);
        return button;
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        if (auto closed = std::exchange(closed_, nullptr)) closed();
        event->accept();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && escape) return escape();
        QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> closed_;
};

}  // namespace velkora
