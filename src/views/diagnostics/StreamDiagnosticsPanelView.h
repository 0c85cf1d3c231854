#pragma once
// One side's diagnostics snapshot as text: the window's length, the verdict with its evidence, a row per
// measured stage, the window's counters and the process's resources. It keeps nothing of the snapshot:
// each `showSnapshot` draws a new one, the verdict made from it again. All its text can be selected and
// copied; a new snapshot of the same shape only changes the texts, so a selection in a line that stays
// survives. Main thread only.
#include <QStringList>
#include <QWidget>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace velkora {

struct StreamDiagnosticsSnapshot;

class StreamDiagnosticsPanelView final : public QWidget {
public:
    explicit StreamDiagnosticsPanelView(QWidget* parent = nullptr);
    void showSnapshot(const StreamDiagnosticsSnapshot& snapshot);
    // Every text line shown, top to bottom.
    QStringList lines() const;

private:
    QVBoxLayout* layout_;
    // The labels in drawing order, and what kind of line each one is, with the dividers and row blocks.
    std::vector<QLabel*> labels_;
    std::string shape_;
};

}  // namespace velkora
