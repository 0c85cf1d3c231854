#include "views/workspace/arrange/CloseWindowConfirmation.h"

#include <utility>

#include <QPushButton>

#include "workspace/client/faces/WindowCloseSource.h"

namespace velkora {

std::string closeWindowConfirmationTitle(const WindowCloseSource& model, const std::string& tile) {
    std::string name = "this window";
    auto found = model.layout().tiles.find(tile);
    if (found != model.layout().tiles.end() && found->second.source)
        if (auto item = model.sourceItem(*found->second.source); item && !item->title.empty()) name = item->title;
    return "Close " + name + " on the other computer?";
}

CloseWindowConfirmation::CloseWindowConfirmation(QWidget* parent, std::shared_ptr<WindowCloseSource> model)
    : QMessageBox(parent), model_(std::move(model)) {
    setIcon(QMessageBox::Warning);
    setWindowTitle(QStringLiteral("Close Window"));
    // The title comes from the other computer: shown as it stands, never read as markup.
    setTextFormat(Qt::PlainText);
    setInformativeText(QStringLiteral("The window closes on the other computer itself, as if you clicked its close "
                                      "button. The app keeps running, and unsaved work asks to be saved there first."));
    close_ = addButton(QStringLiteral("Close Window"), QMessageBox::DestructiveRole);
    QPushButton* cancel = addButton(QMessageBox::Cancel);
    setDefaultButton(cancel);
    setEscapeButton(cancel);
    // Told of the press before the box finishes, so the pane is still known here.
    connect(this, &QMessageBox::buttonClicked, this, [this](QAbstractButton* pressed) {
        if (pressed != close_) return;
        const std::optional<std::string> tile = std::exchange(pending_, std::nullopt);
        if (tile && model_) model_->closeWindow(*tile);
    });
    // Every way the question goes away ends with no pane waiting.
    connect(this, &QDialog::finished, this, [this] { pending_.reset(); });
}

void CloseWindowConfirmation::ask(const std::string& tile) {
    if (!model_) return;
    pending_ = tile;
    setText(QString::fromStdString(closeWindowConfirmationTitle(*model_, tile)));
    setAccessibleName(text());
    open();
    raise();
    activateWindow();
}

}  // namespace velkora
