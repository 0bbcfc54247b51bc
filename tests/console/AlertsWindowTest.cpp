// The alerts window on its own: the history asked for a page at a time ("Показати ще" while a page came full), and
// columns as wide as what they hold with the description taking the rest.
#include <QHeaderView>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "console/alerts/AlertTableModel.hpp"
#include "console/alerts/AlertsWindow.hpp"
#include "console/views/ViewTable.hpp"

namespace kestrin::console {
namespace {

// ROWS alerts, newest first, every one cleared.
Mapping history(int rows) {
  Mapping alerts = Mapping::array();
  for (int id = rows; id > 0; --id) {
    alerts.push_back({id, "350000000000000", "gate", "offline", "text", "2026-12-17 10:00:00", "2026-12-17 11:00:00",
                      "", ""});
  }
  return alerts;
}

Mapping lastRequest(const QSignalSpy& sent) { return sent.last().at(0).value<Mapping>(); }

TEST(AlertsWindowTest, TheHistoryComesAPageAtATime) {
  AlertsWindow window;
  QSignalSpy sent(&window, &AlertsWindow::sendDataSignal);
  window.open();
  EXPECT_EQ(lastRequest(sent), Mapping({{"path", "alerts"}}));
  EXPECT_EQ(window.historyRows(), 0);

  window.showAllBox()->click();
  EXPECT_EQ(lastRequest(sent), Mapping({{"path", "alerts"}, {"all", true}, {"limit", 500}}));
  window.showAlerts(history(500));
  EXPECT_TRUE(window.moreButton()->isVisible()) << "a full page: older alerts may follow";

  window.moreButton()->click();
  EXPECT_EQ(lastRequest(sent), Mapping({{"path", "alerts"}, {"all", true}, {"limit", 1000}}));
  EXPECT_EQ(window.historyRows(), 1000) << "the polls ask for every page opened";
  window.showAlerts(history(700));
  EXPECT_EQ(window.model()->rowCount(), 700);
  EXPECT_FALSE(window.moreButton()->isVisible()) << "the history has ended";

  window.showAllBox()->click();
  EXPECT_EQ(lastRequest(sent), Mapping({{"path", "alerts"}}));
  window.showAllBox()->click();
  EXPECT_EQ(window.historyRows(), 500) << "the history starts again from its first page";
}

TEST(AlertsWindowTest, ColumnsFitTheirContentsAndTheDescriptionTakesTheRest) {
  AlertsWindow window;
  const QHeaderView& header = *window.table()->horizontalHeader();
  EXPECT_FALSE(header.stretchLastSection());
  for (int column = AlertTableModel::Imei; column < window.model()->columnCount(); ++column) {
    EXPECT_EQ(header.sectionResizeMode(column),
              column == AlertTableModel::Text ? QHeaderView::Stretch : QHeaderView::ResizeToContents)
        << column;
  }
}

}  // namespace
}  // namespace kestrin::console
