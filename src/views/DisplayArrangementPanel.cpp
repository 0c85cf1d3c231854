#include "views/DisplayArrangementPanel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/Log.h"

namespace velkora {
namespace {

// The panel's window: closing it is the owner's "no".
class PanelWindow final : public QWidget {
public:
    explicit PanelWindow(std::function<void()> closed) : closed_(std::move(closed)) {}
    void forgetClose() { closed_ = nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override {
        if (auto closed = std::exchange(closed_, nullptr)) closed();
        event->accept();
    }

private:
    std::function<void()> closed_;
};

QPushButton* makeButton(const QString& text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    // Answered by pointer only: no focus, no default, nothing a key could press.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

}  // namespace

DisplayArrangementPanel::DisplayArrangementPanel(LogLine log)
    : log_(std::move(log)), guard_([this] {
          const std::string_view line = "SECURITY: a grant button was pressed by injected input; ignored";
          if (log_) log_(line);
          else velkora::log(line);
          QApplication::beep();
      }) {}

DisplayArrangementPanel::~DisplayArrangementPanel() {
    done_ = nullptr;
    close();
}

void DisplayArrangementPanel::showArrangementPanel(const DisplayArrangementConfirmationRequest& request,
                                                   const std::string& deviceName,
                                                   const std::map<DisplayID, std::string>& names,
                                                   DisplayArrangementConfirming::Completion done) {
    if (window_) return done(DisplayArrangementDecision::busy);
    token_ = request.token;
    done_ = std::move(done);

    auto* window = new PanelWindow([this] { answer(DisplayArrangementDecision::deny); });
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QObject::tr("Display Arrangement"));
    auto* layout = new QVBoxLayout(window);
    auto* heading = new QLabel(QObject::tr("“%1” wants to rearrange this computer's displays.")
                                   .arg(QString::fromStdString(deviceName)),
                               window);
    heading->setObjectName("heading");
    heading->setWordWrap(true);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    for (const std::string& line : confirmationLines(request, kShownChanges, names)) {
        auto* change = new QLabel(QString::fromStdString(line), window);
        change->setObjectName("change");
        layout->addWidget(change);
    }
    auto* note = new QLabel(QObject::tr("The new arrangement is undone after 15 seconds unless the device keeps it."), window);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* deny = makeButton(QObject::tr("Don't Allow"), "deny", window);
    auto* allow = makeButton(QObject::tr("Allow"), "allow", window);
    QObject::connect(deny, &QPushButton::clicked, window, [this] { answer(DisplayArrangementDecision::deny); });
    QObject::connect(allow, &QPushButton::clicked, window, [this] { answer(DisplayArrangementDecision::allow); });
    buttons->addWidget(deny);
    buttons->addWidget(allow);
    layout->addLayout(buttons);

    window_ = window;
    guard_.guard(*window);
    window->show();
    window->raise();
}

void DisplayArrangementPanel::dismissArrangementPanel(uint64_t token) {
    if (!window_ || token != token_) return;
    done_ = nullptr;  // a withdrawn question has no answer
    close();
}

void DisplayArrangementPanel::answer(DisplayArrangementDecision decision) {
    auto done = std::exchange(done_, nullptr);
    close();
    if (done) done(decision);
}

void DisplayArrangementPanel::close() {
    QWidget* window = window_.data();
    window_ = nullptr;
    token_ = 0;
    if (!window) return;
    static_cast<PanelWindow*>(window)->forgetClose();
    window->close();
}

}  // namespace velkora
