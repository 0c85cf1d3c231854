// The security panels' announcements as assistive technology hears them: Qt on a private Xvfb with its
// accessibility on, on a desktop whose accessibility bus is up, as while a screen reader runs, and every
// event the widgets raise taken in by the test. A refused grant on the pairing panel is announced once,
// however often it is refused.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <chrono>
#include <memory>
#include <string>

#include "pairing/protocol/LogCapture.h"
#include "support/AccessibilityDesktop.h"
#include "support/ManualScheduler.h"
#include "support/PanelContents.h"
#include "support/QtOnX.h"
#include "support/TestXServer.h"
#include "views/panels/PairingPanelView.h"
#include "views/panels/SecurityPresentationCoordinator.h"

namespace velkora::testing {
namespace {

constexpr std::string_view kRefusedLine = "SECURITY: a grant button was pressed by injected input; ignored";

// One Xvfb and one application for the binary, the application on the accessibility desktop's session
// bus with accessibility kept on.
class AccessibleXvfb final : public ::testing::Environment {
public:
    void SetUp() override {
        server_ = std::make_unique<TestXServer>(TestXServer::xvfb(1280, 800));
        ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
        ASSERT_FALSE(AccessibilityDesktop::shared().address().empty()) << "no accessibility bus";
        setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        application_ = startQtOnX(server_->display(), AccessibilityDesktop::shared().bus().address());
    }
    void TearDown() override {
        application_.reset();
        server_.reset();
    }

private:
    std::unique_ptr<TestXServer> server_;
    std::unique_ptr<QApplication> application_;
};
[[maybe_unused]] ::testing::Environment* const accessibleXvfb = ::testing::AddGlobalTestEnvironment(new AccessibleXvfb);

// The alerts raised while it exists, as the texts of the labels they are raised on.
class RaisedAlerts {
public:
    RaisedAlerts() {
        texts().clear();
        previous_ = QAccessible::installUpdateHandler(&heard);
    }
    ~RaisedAlerts() { QAccessible::installUpdateHandler(previous_); }
    RaisedAlerts(const RaisedAlerts&) = delete;
    RaisedAlerts& operator=(const RaisedAlerts&) = delete;
    size_t count(const QString& text) const { return size_t(texts().count(text)); }

private:
    static QStringList& texts() {
        static QStringList heard;
        return heard;
    }
    static void heard(QAccessibleEvent* event) {
        if (event->type() != QAccessible::Alert) return;
        auto* label = qobject_cast<QLabel*>(event->object());
        texts().append(label ? label->text() : QString());
    }
    QAccessible::UpdateHandler previous_ = nullptr;
};

size_t occurrences(const std::string& text, std::string_view part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(PairingPanelAnnouncement, ARefusedGrantIsAnnouncedOnceAndLaterOnesOnlyLogged) {
    // The toolkit turns its accessibility on once it has found the accessibility bus.
    for (int i = 0; i < 2000 && !QAccessible::isActive(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    ASSERT_TRUE(QAccessible::isActive()) << "accessibility never came on";

    ManualScheduler main;
    SecurityPresentationCoordinator coordinator{main, {}};
    std::shared_ptr<PairingPromptModel> prompt = PairingPromptModel::make(main);
    std::vector<bool> answers;
    prompt->request(PendingPairing{"P1", "Tablet", PairingBytes(91, 0x42), "482 913", PairingClassification::newPeer, false},
                    std::string("5A1E0000-1111-4222-8333-444455556666"), [&](bool accepted) { answers.push_back(accepted); });
    coordinator.showPairingPanel(prompt);
    QWidget* panel = coordinator.pairingPanel();
    ASSERT_NE(panel, nullptr);
    QApplication::processEvents();
    main.advance(std::chrono::seconds(1));
    QPushButton* grant = visibleButton(panel, "Codes Match");
    ASSERT_TRUE(grant && grant->isEnabled());
    const QString refused = ReceiverPairingPanelView::refusedGrantText();

    RaisedAlerts alerts;
    // A press that no pointer made, as assistive technology or another program's code makes it.
    std::string log = loggedDuring([&] { grant->click(); });
    EXPECT_EQ(occurrences(log, kRefusedLine), 1u) << log;
    EXPECT_TRUE(showsLabel(panel, refused));
    EXPECT_EQ(alerts.count(refused), 1u) << "the refusal is announced";

    log = loggedDuring([&] { grant->click(); });
    EXPECT_EQ(occurrences(log, kRefusedLine), 1u) << log;
    EXPECT_TRUE(showsLabel(panel, refused));
    EXPECT_EQ(alerts.count(refused), 1u) << "a second refusal is not announced again";
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(prompt->pending().has_value());
    prompt->answer(false);
    delete coordinator.pairingPanel();
}

}  // namespace
}  // namespace velkora::testing
