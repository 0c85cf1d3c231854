#include <gtest/gtest.h>

#include <string>

#include <QApplication>
#include <QWidget>

#include "support/QtTestApplication.h"
#include "views/perflab/PerformanceLabPanel.h"
#include "views/qt/MiddleElidedLabel.h"

namespace velkora {
namespace {

// A run folder far longer than the window is wide keeps to one line, its start and end shown with "…"
// between them, and does not widen the window; the whole path is still the label's text.
TEST(PerformanceLabPanel, ALongOutputFolderShowsItsStartAndItsEndOnOneLine) {
    QApplication& qt = testing::application();
    (void)qt;
    const std::string start = "/home/operator/", end = "/last-bundles";
    std::string path = start;
    while (path.size() + end.size() < 200) path += path.size() % 12 == 0 ? '/' : char('a' + path.size() % 26);
    path += end;
    ASSERT_EQ(path.size(), 200u);
    PerformanceLabPanel::model().outputParent = path;
    PerformanceLabPanel::showWindow();

    QWidget* lab = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowTitle() == "Performance Lab") lab = top;
    ASSERT_TRUE(lab);
    MiddleElidedLabel* folder = nullptr;
    for (auto* label : lab->findChildren<MiddleElidedLabel*>())
        if (label->text().toStdString() == path) folder = label;
    ASSERT_TRUE(folder) << "no label holds the whole path";
    EXPECT_LE(lab->width(), 600) << "the path widened the window";
    const QString shown = folder->shownText();
    EXPECT_NE(shown.toStdString(), path);
    EXPECT_TRUE(shown.startsWith(QString::fromStdString(start))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QString::fromStdString(end))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("\u2026"))) << shown.toStdString();
    EXPECT_LE(folder->fontMetrics().horizontalAdvance(shown), folder->contentsRect().width());
    EXPECT_FALSE(folder->wordWrap());
}

}  // namespace
}  // namespace velkora
