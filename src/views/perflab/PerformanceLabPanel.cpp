#include "views/perflab/PerformanceLabPanel.h"

#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

#include "diagnostics/StreamDiagnosticsRecorder.h"
#include "diagnostics/StreamDiagnosticsSwitch.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "perflab/PerformanceLabRunBundle.h"
#include "perflab/PerformanceLabStart.h"
#include "perflab/PerformanceLabSyntheticRun.h"
#include "shell/ApplicationID.h"
#include "shell/UpdateRequired.h"
#include "views/perflab/PerformanceLabFixtureWindow.h"
#include "views/qt/FileManagerReveal.h"
#include "views/qt/MiddleElidedLabel.h"

namespace velkora::PerformanceLabPanel {

namespace {

constexpr int kTickMs = 500;

struct Installed {
    UserDefaults* defaults = nullptr;
    std::function<std::vector<PerformanceLabPanelModel::LiveSession>()> liveSessions;
};
Installed& installed() {
    static Installed parts;
    return parts;
}

void revealFolder(const std::filesystem::path& folder) { revealInFileManager({folder}, folder.parent_path()); }

QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QString q(const std::string& text) { return QString::fromStdString(text); }

class PanelWindow final : public QWidget {
public:
    PanelWindow() {
        setWindowTitle(QStringLiteral("Performance Lab"));
        setAttribute(Qt::WA_DeleteOnClose, false);
        setMinimumSize(520, 560);
        resize(560, 680);
        auto* layout = new QVBoxLayout(this);

        auto* scenarioBox = new QGroupBox(QStringLiteral("Scenario"));
        auto* scenario = new QVBoxLayout(scenarioBox);
        scenarios_ = new QComboBox;
        scenarios_->setAccessibleName(QStringLiteral("Scenario"));
        for (const auto& entry : PerformanceLabScenario::catalog()) scenarios_->addItem(q(entry.caption), q(entry.id));
        purpose_ = caption({});
        timing_ = caption({});
        trials_ = new QSpinBox;
        trials_->setRange(int(PerformanceLabRunPlan::kMinimumTrials), int(PerformanceLabRunPlan::kMaximumTrials));
        trials_->setPrefix(QStringLiteral("Trials: "));
        trials_->setAccessibleName(QStringLiteral("Trials"));
        variant_ = new QLineEdit;
        variant_->setPlaceholderText(QStringLiteral("Variant label (optional, e.g. beta-on)"));
        sessions_ = new QComboBox;
        sessions_->setAccessibleName(QStringLiteral("Session"));
        sessionsLabel_ = new QLabel(QStringLiteral("Session"));
        auto* sessionRow = new QHBoxLayout;
        sessionRow->addWidget(sessionsLabel_);
        sessionRow->addWidget(sessions_, 1);
        // One line, a long path cut in its middle.
        folder_ = new MiddleElidedLabel;
        folder_->setFont(purpose_->font());
        folder_->setForegroundRole(QPalette::PlaceholderText);
        auto* choose = new QPushButton(QStringLiteral("Choose\u2026"));
        auto* folderRow = new QHBoxLayout;
        folderRow->addWidget(folder_, 1);
        folderRow->addWidget(choose);
        for (QWidget* w : std::initializer_list<QWidget*>{scenarios_, purpose_, timing_, trials_, variant_}) scenario->addWidget(w);
        scenario->addLayout(sessionRow);
        scenario->addLayout(folderRow);
        layout->addWidget(scenarioBox);

        auto* fixtureBox = new QGroupBox(QStringLiteral("Fixture"));
        auto* fixture = new QVBoxLayout(fixtureBox);
        auto* openFixture = new QPushButton(QStringLiteral("Open Fixture Window"));
        fixture->addWidget(openFixture);
        fixture->addWidget(caption(QStringLiteral(
            "Opens a window that draws the scenario's test pattern with a frame ID. Move it onto the streamed display.")));
        layout->addWidget(fixtureBox);

        auto* runBox = new QGroupBox(QStringLiteral("Run"));
        auto* run = new QVBoxLayout(runBox);
        runHeading_ = new QLabel;
        runHeading_->setWordWrap(true);
        runLines_ = new QLabel;
        runLines_->setWordWrap(true);
        progress_ = new QProgressBar;
        ready_ = new QPushButton(QStringLiteral("Ready"));
        ready_->setDefault(true);  // drawn as the default; Return is taken in keyPressEvent
        cancel_ = new QPushButton(QStringLiteral("Cancel Run"));
        showBundle_ = new QPushButton(QStringLiteral("Show Bundle in File Manager"));
        start_ = new QPushButton(QStringLiteral("Start Run"));
        message_ = new QLabel;
        message_->setWordWrap(true);
        message_->setStyleSheet(QStringLiteral("color: red"));
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(ready_);
        buttons->addWidget(cancel_);
        buttons->addStretch(1);
        for (QWidget* w : std::initializer_list<QWidget*>{runHeading_, runLines_, progress_}) run->addWidget(w);
        run->addLayout(buttons);
        for (QWidget* w : std::initializer_list<QWidget*>{showBundle_, start_, message_}) run->addWidget(w);
        layout->addWidget(runBox);

        auto* selfTestBox = new QGroupBox(QStringLiteral("Self-test (SYNTHETIC)"));
        auto* selfTest = new QVBoxLayout(selfTestBox);
        auto* runSelfTest = new QPushButton(QStringLiteral("Run Synthetic Self-Test"));
        showSelfTest_ = new QPushButton(QStringLiteral("Show SYNTHETIC Bundle in File Manager"));
        selfTest->addWidget(runSelfTest);
        selfTest->addWidget(showSelfTest_);
        selfTest->addWidget(caption(QStringLiteral(
            "Feeds a scripted event stream through the real recorder and run controller. It checks the harness, not performance.")));
        layout->addWidget(selfTestBox);
        layout->addWidget(caption(QStringLiteral(
            "Run bundles hold aggregate numbers and fixed text only: no device names, window titles, addresses or screen content. "
            "They stay on this computer.")));
        layout->addStretch(1);

        auto& m = model();
        connect(scenarios_, &QComboBox::activated, this, [this](int index) {
            model().scenarioID = scenarios_->itemData(index).toString().toStdString();
            refresh();
        });
        connect(trials_, &QSpinBox::valueChanged, this, [](int value) { model().trials = value; });
        connect(variant_, &QLineEdit::textEdited, this, [](const QString& text) { model().variant = text.toStdString(); });
        connect(sessions_, &QComboBox::activated, this,
                [this](int index) { model().sessionID = sessions_->itemData(index).toString().toStdString(); });
        connect(choose, &QPushButton::clicked, this, [this] {
            QFileDialog dialog(this, QStringLiteral("Choose a folder for run bundles"));
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly, true);
            dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
            if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
                model().outputParent = dialog.selectedFiles().front().toStdString();
            refresh();
        });
        connect(openFixture, &QPushButton::clicked, this, [] {
            if (const auto found = PerformanceLabScenario::find(model().scenarioID))
                PerformanceLabFixtureWindow::shared().open(PerformanceLabWorkload::workload(found->workload));
        });
        connect(start_, &QPushButton::clicked, this, [this] {
            model().startRun();
            refresh();
        });
        connect(ready_, &QPushButton::clicked, this, [this] {
            model().ready();
            refresh();
        });
        connect(cancel_, &QPushButton::clicked, this, [this] {
            model().cancel();
            refresh();
        });
        connect(showBundle_, &QPushButton::clicked, this, [] {
            if (auto* run = model().run(); run && run->phase().folder) revealFolder(*run->phase().folder);
        });
        connect(runSelfTest, &QPushButton::clicked, this, [this] {
            model().runSelfTest();
            refresh();
        });
        connect(showSelfTest_, &QPushButton::clicked, this, [] {
            if (model().selfTestFolder()) revealFolder(*model().selfTestFolder());
        });
        (void)m;
        refresh();
    }

    // Shows the model as it is now.
    void refresh() {
        auto& m = model();
        scenarios_->setCurrentIndex(scenarios_->findData(q(m.scenarioID)));
        const auto found = PerformanceLabScenario::find(m.scenarioID);
        purpose_->setVisible(bool(found));
        timing_->setVisible(bool(found));
        if (found) {
            purpose_->setText(q(found->purpose));
            timing_->setText(q(PerformanceLabPanelModel::timingCaption(*found)));
        }
        {
            const QSignalBlocker block(trials_);
            trials_->setValue(int(m.trials));
        }
        if (variant_->text().toStdString() != m.variant) variant_->setText(q(m.variant));
        const auto live = m.liveSessions();
        // Rebuilt only when the sessions change: the run's tick refreshes the window every half second,
        // and a rebuilt picker would close under the operator's pointer.
        bool same = sessions_->count() == int(live.size());
        for (int i = 0; same && i < sessions_->count(); ++i)
            same = sessions_->itemData(i).toString() == q(live[size_t(i)].id) && sessions_->itemText(i) == q(live[size_t(i)].name);
        if (!same) {
            sessions_->clear();
            for (const auto& session : live) sessions_->addItem(q(session.name), q(session.id));
        }
        if (m.sessionID) sessions_->setCurrentIndex(sessions_->findData(q(*m.sessionID)));
        sessions_->setVisible(live.size() >= 2);
        sessionsLabel_->setVisible(live.size() >= 2);
        folder_->setText(m.outputParent ? q(m.outputParent->string()) : QStringLiteral("No folder"));

        using Kind = PerformanceLabRunPhase::Kind;
        const auto* run = m.run();
        const auto kind = run ? run->phase().kind : Kind::idle;
        const auto text = run ? PerformanceLabPanelModel::describe(*run) : PerformanceLabPanelModel::RunText{};
        runHeading_->setText(q(text.heading));
        QFont headingFont = runHeading_->font();
        headingFont.setBold(text.headingBold);
        runHeading_->setFont(headingFont);
        runHeading_->setStyleSheet(kind == Kind::failed ? QStringLiteral("color: red") : QString());
        runHeading_->setVisible(!text.heading.empty());
        QStringList lines;
        for (const auto& line : text.lines) lines << q(line);
        runLines_->setText(lines.join('\n'));
        QFont linesFont = runLines_->font();
        linesFont.setBold(kind == Kind::measuring);
        runLines_->setFont(linesFont);
        runLines_->setVisible(!lines.isEmpty());
        progress_->setVisible(kind == Kind::measuring);
        if (kind == Kind::measuring) {
            progress_->setRange(0, int(std::max<int64_t>(run->phase().of, 1)));
            progress_->setValue(int(run->phase().windows));
        }
        ready_->setVisible(kind == Kind::waitingForOperator);
        cancel_->setVisible(m.runActive());
        showBundle_->setVisible((kind == Kind::finished || kind == Kind::cancelled) && run->phase().folder);
        start_->setVisible(!m.runActive());
        message_->setVisible(bool(m.message()));
        message_->setText(m.message() ? q(*m.message()) : QString());
        showSelfTest_->setVisible(bool(m.selfTestFolder()));
    }

protected:
    // Return presses Ready while it is shown, as a dialog's default button is pressed (a plain window has
    // no default button of its own); the fields pass Return on to here. A button with the focus is not
    // overruled.
    void keyPressEvent(QKeyEvent* event) override {
        const bool onAnotherButton = qobject_cast<QPushButton*>(focusWidget()) && focusWidget() != ready_;
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && ready_->isVisible() && !onAnotherButton) {
            ready_->click();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    QComboBox* scenarios_;
    QLabel* purpose_;
    QLabel* timing_;
    QSpinBox* trials_;
    QLineEdit* variant_;
    QComboBox* sessions_;
    QLabel* sessionsLabel_;
    MiddleElidedLabel* folder_;
    QLabel* runHeading_;
    QLabel* runLines_;
    QProgressBar* progress_;
    QPushButton* ready_;
    QPushButton* cancel_;
    QPushButton* showBundle_;
    QPushButton* start_;
    QLabel* message_;
    QPushButton* showSelfTest_;
};

PanelWindow*& window() {
    static PanelWindow* shown = nullptr;  // kept for the life of the process once made
    return shown;
}

void refreshWindow() {
    if (window()) window()->refresh();
}

QTimer& tickTimer() {
    static QTimer* timer = [] {
        auto* made = new QTimer;
        made->setInterval(kTickMs);
        QObject::connect(made, &QTimer::timeout, [] {
            model().tick();
            refreshWindow();
        });
        return made;
    }();
    return *timer;
}

// The trigger on the session bus: "Start" answers at once and reads the stored request on the next turn.
class StartTrigger final : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String(kTriggerInterface) || message.member() != QLatin1String("Start")) return false;
        if (message.isReplyRequired()) connection.send(message.createReply());
        QTimer::singleShot(0, [] { handleStartNotification(); });
        return true;
    }
    QString introspect(const QString& path) const override {
        if (path != QLatin1String(kTriggerPath)) return {};
        return QStringLiteral("<interface name=\"%1\"><method name=\"Start\"/></interface>").arg(QLatin1String(kTriggerInterface));
    }
};

void startScripted(const PerformanceLabStartRequest& request) {
    showWindow();
    if (request.plan.synthetic) {
        const auto folderBefore = model().selfTestFolder();
        model().apply(request);
        refreshWindow();
        const bool written = model().selfTestFolder() && model().selfTestFolder() != folderBefore;
        log(written ? "performance lab: scripted self-test wrote its bundle" : "performance lab: scripted self-test wrote no bundle");
        return;
    }
    const auto* before = model().run();
    model().apply(request);
    refreshWindow();
    if (model().run() == before) return;  // a run was under way: only the form changed
    log("performance lab: scripted run of " + request.plan.scenario.id + " with " + std::to_string(request.plan.trials) + " trials");
    // A script cannot press "Open Fixture Window": the fixture for the scenario opens with its run.
    PerformanceLabFixtureWindow::shared().open(PerformanceLabWorkload::workload(request.plan.scenario.workload));
}

double uptimeMs() { return diagnosticsNowMs(); }
double wallSeconds() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

}  // namespace

void install(UserDefaults& defaults, std::function<std::vector<PerformanceLabPanelModel::LiveSession>()> liveSessions) {
    installed().defaults = &defaults;
    installed().liveSessions = std::move(liveSessions);
}

PerformanceLabPanelModel& model() {
    static PerformanceLabPanelModel* shared = [] {
        PerformanceLabPanelModel::Services services;
        services.liveSessions = [] {
            return installed().liveSessions ? installed().liveSessions() : std::vector<PerformanceLabPanelModel::LiveSession>{};
        };
        services.diagnosticsEnabled = [] { return StreamDiagnosticsSwitch::shared().isEnabled(); };
        services.nowMs = uptimeMs;
        services.nowSeconds = wallSeconds;
        services.build = StreamDiagnosticsBuildInfo::current(appVersionString());
        services.storedCommit = []() -> std::optional<std::string> {
            if (!installed().defaults) return std::nullopt;
            return installed().defaults->optionalString(PerformanceLabPanelModel::kCommitKey);
        };
        services.fixture = []() -> PerformanceLabFixtureMeasuring* {
            auto& fixture = PerformanceLabFixtureWindow::shared();
            return fixture.isOpenAndVisible() ? &fixture : nullptr;
        };
        services.runTimer = [](bool on) {
            if (on) tickTimer().start();
            else tickTimer().stop();
        };
        services.selfTest = [](const std::filesystem::path& parent) -> std::optional<std::filesystem::path> {
            auto folder = PerformanceLabSyntheticRun::run(parent);
            if (!folder) return std::nullopt;
            return *folder;
        };
        return new PerformanceLabPanelModel(std::move(services), PerformanceLabRunBundle::defaultOutputParent());
    }();
    return *shared;
}

void showWindow() {
    if (!window()) window() = new PanelWindow;
    window()->refresh();
    window()->show();
    window()->raise();
    window()->activateWindow();
}

void checkScriptedStart(const std::vector<std::string>& arguments) {
    checkPerformanceLabStart(arguments, StreamDiagnosticsSwitch::shared().isEnabled(), startScripted);
    static bool offered = false;
    if (offered) return;
    offered = true;
    // Only the user's own session bus reaches the trigger; the request itself comes from their own defaults.
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        log("performance lab: no session bus, the start trigger is not offered");
        return;
    }
    static StartTrigger trigger;
    if (!bus.registerVirtualObject(QLatin1String(kTriggerPath), &trigger))
        log("performance lab: the start trigger could not be offered on the session bus");
    if (bus.interface()) bus.interface()->registerService(QLatin1String(kApplicationID), QDBusConnectionInterface::DontQueueService);
}

void handleStartNotification() {
    if (!installed().defaults) return;
    handlePerformanceLabStartRequest(*installed().defaults, StreamDiagnosticsSwitch::shared().isEnabled(), startScripted);
}

}  // namespace velkora::PerformanceLabPanel
