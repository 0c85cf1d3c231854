#pragma once
// The live part of a Streaming Diagnostics section, evaluated once a second from the moment it is shown.
// The sender's: one collapsible group per device session that has not failed, titled with its name and
// collapsed at first, or "No device is streaming."; only an expanded group takes a snapshot. The
// receiver's: one panel of its own recorder. Main thread only.
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace velkora {

class StreamDiagnosticsPanelView;
class StreamDiagnosticsSection;

class StreamDiagnosticsTimelineView final : public QWidget {
public:
    static constexpr int kTickMs = 1000;

    StreamDiagnosticsTimelineView(StreamDiagnosticsSection& section, QWidget* parent = nullptr);
    // One evaluation, as each second brings.
    void tick();

    struct Group {
        std::string title;
        QToolButton* header = nullptr;
        StreamDiagnosticsPanelView* panel = nullptr;
    };
    const std::vector<Group>& groups() const { return groups_; }
    // The receiver's one panel; none on the sender.
    StreamDiagnosticsPanelView* panel() const { return panel_; }
    // Shown while no session qualifies.
    QLabel* emptyNote() const { return empty_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuildGroups(const std::vector<std::string>& titles);

    StreamDiagnosticsSection& section_;
    QVBoxLayout* layout_;
    QTimer timer_;
    std::vector<Group> groups_;
    StreamDiagnosticsPanelView* panel_ = nullptr;
    QLabel* empty_ = nullptr;
};

}  // namespace velkora
