// The main window's status area: whole lines only, however tall it is and however far it has scrolled.
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "console/shell/StatusArea.hpp"

namespace kestrin::console {
namespace {

TEST(StatusAreaTest, ShowsWholeLinesAtEveryHeightOnceItScrolls) {
  StatusArea area;
  area.resize(600, 60);
  area.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
  for (int i = 1; i <= 20; ++i) area.append(QStringLiteral("2026-12-17 10:00:%1 Рядок %1").arg(i, 2, 10, QChar('0')));
  const int line = area.lineHeight();
  for (int height = 40; height <= 140; height += 7) {
    SCOPED_TRACE(height);
    area.resize(600, height);
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    EXPECT_EQ(area.viewport()->height() % line, 0) << "the text area holds whole lines";
    EXPECT_EQ(area.verticalScrollBar()->value() % line, 0) << "the top line is whole";
    EXPECT_GT(area.verticalScrollBar()->value(), 0);
  }
}

// The newest line stays in view through any resize; a reader who scrolled back is left where they are.
TEST(StatusAreaTest, FollowsNewLinesAfterTheWindowIsResized) {
  StatusArea area;
  area.resize(600, 60);
  area.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
  QScrollBar* bar = area.verticalScrollBar();
  int line = 0;
  const auto append = [&area, &line] { area.append(QStringLiteral("2026-12-17 10:00:00 Рядок %1").arg(++line)); };
  for (int i = 0; i < 10; ++i) append();
  for (const int height : {90, 47, 130, 52, 75}) {
    SCOPED_TRACE(height);
    area.resize(600, height);
    QApplication::processEvents();
    append();
    EXPECT_EQ(bar->value(), bar->maximum()) << "the newest line is in view";
    EXPECT_GT(bar->maximum(), 0);
  }
  bar->setValue(0);
  area.resize(600, 61);
  append();
  EXPECT_EQ(bar->value(), 0) << "scrolled back to read, the area stays";
  bar->setValue(bar->maximum());
  append();
  EXPECT_EQ(bar->value(), bar->maximum());
}

}  // namespace
}  // namespace kestrin::console
