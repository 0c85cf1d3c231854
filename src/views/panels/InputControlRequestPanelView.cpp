/*
 * Mirrors the prompt model's pending request and sends the owner's answer back to it. The buttons
 * change nothing in the view directly: answer() resolves the request in the model, and the
 * observer set up in the constructor calls refresh(), which redraws from the model's state. Arming
 * changes come through refresh() as well. The model is held weakly, so a prompt that has gone away
 * looks the same as one with no request.
 */
#include "views/panels/InputControlRequestPanelView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "views/guard/ArmedGrantWatch.h"
#include "views/panels/GrantButtons.h"
#include "views/panels/SecurityPanelContent.h"

namespace velkora {
namespace {

// The arming follows the request by its generation.
ArmsAfterDelay::Key armingKey(const std::optional<PendingInputControlRequest>& pending) {
    if (!pending) return std::nullopt;
    // The generation is part of the key so that a repeated request under the same id counts as a
    // new question: going from "a#1" to "a#2" disarms the buttons and starts the delay again.
    return pending->id + "#" + std::to_string(pending->generation);
}

}  // namespace

InputControlRequestPanelView::InputControlRequestPanelView(std::shared_ptr<InputControlRequestPromptModel> prompt,
                                                           std::function<void()> onResolved, Scheduler& arming,
                                                           QWidget* parent)
    : QWidget(parent), prompt_(prompt), onResolved_(std::move(onResolved)),
      arming_(std::make_unique<ArmsAfterDelay>(arming, [this] { refresh(); })) {
    auto [content, column] = securityPanelColumn(this, 340);
    content_ = content;

    auto* header = new QVBoxLayout();
    header->setSpacing(6);
    headline_ = securityPanelHeadline(content_);
    header->addWidget(headline_);
    header->addWidget(securityPanelText(
        tr("It can move the pointer, type, and use touch/scroll input until you turn this off."), true, content_));
    column->addLayout(header);

    // Collects the two buttons that give control in grants_, so refresh() can enable and tag them
    // together; refusals are left out and stay usable during the delay.
    auto grant = [this](const QString& text, InputControlRequestDecision decision) {
        auto* button = new GrantButton(text, [this, decision] { answer(decision); }, {}, content_);
        grants_.push_back(button);
        return button;
    };
    auto refusal = [this](const QString& text, InputControlRequestDecision decision) {
        return securityPanelRefusal(text, content_, [this, decision] { answer(decision); });
    };
    auto* answers = new QVBoxLayout();
    answers->setSpacing(8);
    answers->addWidget(grant(tr("Allow for This Session"), InputControlRequestDecision::allowSession));
    auto* refusals = new QHBoxLayout();
    refusals->setSpacing(8);
    refusals->addWidget(refusal(tr("Not Now"), InputControlRequestDecision::notNow));
    refusals->addWidget(refusal(tr("Never Allow Requests"), InputControlRequestDecision::neverAllowRequests));
    answers->addLayout(refusals);
    column->addLayout(answers);

    auto* divider = new QFrame(content_);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    auto* always = new QVBoxLayout();
    always->setSpacing(4);
    QPushButton* device = grant(tr("Always Allow This Device"), InputControlRequestDecision::alwaysAllowDevice);
    QPalette orange = device->palette();
    orange.setColor(QPalette::ButtonText, QColor(255, 149, 0));
    device->setPalette(orange);
    always->addWidget(device);
    always->addWidget(securityPanelText(
        tr("Skips this prompt for future requests from this device. Change anytime in Settings."), true, content_));
    column->addLayout(always);

    // Set from the prompt's present state before the observer and the first refresh(), both of
    // which consult it, so a view built with no request does not start out as an open question.
    resolution_ = PanelResolution(!prompt || !prompt->pending());
    if (prompt) observer_ = prompt->observe([this] { refresh(); });
    // Comes before refresh(), whose show() then finds the same key and leaves the running delay
    // alone.
    arming_->appeared(armingKey(prompt ? prompt->pending() : std::nullopt));
    refresh();
}

// The observer captures this, so it has to be removed before the view is gone.
InputControlRequestPanelView::~InputControlRequestPanelView() { detach(); }

void InputControlRequestPanelView::detach() {
    // Calling this twice is harmless: the first call resets prompt_, so the second finds no model
    // to unobserve. Clearing onResolved_ also keeps a refresh() from a pending arming from
    // reporting to the panel.
    if (auto p = prompt_.lock()) p->unobserve(observer_);
    prompt_.reset();
    onResolved_ = nullptr;
}

void InputControlRequestPanelView::answer(InputControlRequestDecision decision) {
    // An answer that comes after the question ended is the model's to log and drop.
    if (auto p = prompt_.lock()) p->resolve(decision, "userDecision");
}

void InputControlRequestPanelView::refresh() {
    auto prompt = prompt_.lock();
    const std::optional<PendingInputControlRequest> current = prompt ? prompt->pending() : std::nullopt;
    // Done before the buttons are updated, so a new request never shows with the previous one's
    // armed state. If the buttons were armed, show() calls refresh() again from inside; that inner
    // call meets an unchanged key and goes no deeper.
    arming_->show(armingKey(current));
    content_->setVisible(current.has_value());
    if (current)
        headline_->setText(tr("%1 wants to control this computer").arg(QString::fromStdString(current->name)));
    for (QPushButton* button : grants_) {
        button->setEnabled(arming_->armed());
        // The buttons are reused from one request to the next, so the device they answer is set on
        // each refresh, and is empty when no request is pending.
        answersDevice(*button, current ? current->peerID : std::string());
    }
    // Reports the end of the question only on the step from pending to resolved, not on each
    // refresh while nothing is pending.
    if (resolution_.becameResolved(!current) && onResolved_) onResolved_();
}

}  // namespace velkora
