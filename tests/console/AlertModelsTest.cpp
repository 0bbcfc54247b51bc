// The alerts table as the service sends it, the open alerts picked from an answer, and which alerts are news.
#include <QAbstractItemModelTester>
#include <QColor>
#include <gtest/gtest.h>

#include "console/alerts/AlertNotifier.hpp"
#include "console/alerts/AlertTableModel.hpp"

namespace kestrin::console {
namespace {

// An alert row; `cleared` and `acknowledgedBy` empty for an open, unacknowledged alert.
Mapping alert(qint64 id, const std::string& imei, const std::string& kind, const std::string& cleared = "",
              const std::string& acknowledgedBy = "") {
  // The nine values follow the column order of the table. Name and description are made from the
  // ID, so alert 4 reads "Ворота 4" and "Текст 4", and an expected text shows which row it came
  // from. The time of acknowledgement is filled only together with the name.
  return Mapping::array({id, imei, "Ворота " + std::to_string(id), kind, "Текст " + std::to_string(id),
                         "2026-12-17 10:00:00", cleared, acknowledgedBy,
                         acknowledgedBy.empty() ? "" : "2026-12-17 10:05:00"});
}

// The rows cover the states that matter: 4 and 2 are open, 3 is open but acknowledged, and 1 is
// both cleared and acknowledged. They also split over two devices.
const Mapping kRows = Mapping::array({alert(4, "350000000000001", "low_voltage"),
                                      alert(3, "350000000000002", "offline", "", "olena"),
                                      alert(2, "350000000000001", "low_balance"),
                                      alert(1, "350000000000002", "device_error", "2026-12-17 11:00:00", "admin")});

TEST(AlertTableModelTest, ShowsTheRowsWithKindsInWordsAndTheUnacknowledgedOpenOnesInRed) {
  AlertTableModel model;
  // Attached before the rows are set, so it watches the model's change signals too; in fatal mode
  // the first broken rule ends the run.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_EQ(model.columnCount(), 9);
  // The ID is a real column that is kept out of sight; id() below returns it for a row.
  EXPECT_TRUE(model.columns()[AlertTableModel::Id].hidden);
  model.setRows(kRows);
  ASSERT_EQ(model.rowCount(), 4);
  const QStringList kinds{"Низька напруга", "Не на зв'язку", "Низький баланс", "Помилка пристрою"};
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(model.index(row, AlertTableModel::Kind).data().toString(), kinds[row]) << row;
  }
  EXPECT_EQ(model.index(1, AlertTableModel::AcknowledgedBy).data().toString(), QStringLiteral("olena"));
  EXPECT_EQ(model.index(3, AlertTableModel::ClearedAt).data().toString(), QStringLiteral("2026-12-17 11:00:00"));
  EXPECT_EQ(model.id(0), 4);
  // A row past the end gives no ID, so callers need not check the row first.
  EXPECT_EQ(model.id(9), std::nullopt);
  // A kind the table has no words for is shown as it was sent and not left blank.
  EXPECT_EQ(AlertTableModel::kindTitle(QStringLiteral("new_kind")), QStringLiteral("new_kind"));
  EXPECT_EQ(model.index(2, AlertTableModel::Text).data(Qt::ToolTipRole).toString(), QStringLiteral("Текст 2"))
      << "a description cut by its column is read whole in its tooltip";
  // Only the description is given a tooltip in these checks; the IMEI column answers with an
  // invalid QVariant, which Qt treats as no tooltip.
  EXPECT_EQ(model.index(2, AlertTableModel::Imei).data(Qt::ToolTipRole), QVariant());

  // Held as a QVariant because data() returns one; rows that are not red are compared with an
  // empty QVariant, meaning the default colour.
  const QVariant red = QColor(Qt::red);
  EXPECT_EQ(model.index(0, AlertTableModel::Text).data(Qt::ForegroundRole), red);
  EXPECT_EQ(model.index(1, AlertTableModel::Text).data(Qt::ForegroundRole), QVariant()) << "acknowledged";
  EXPECT_EQ(model.index(3, AlertTableModel::Text).data(Qt::ForegroundRole), QVariant()) << "cleared";
}

TEST(AlertTableModelTest, OpenAlertsAreThoseNotClearedGroupedByDevice) {
  const Mapping open = AlertTableModel::openRows(kRows);
  ASSERT_EQ(open.size(), 3u);
  // The order of the answer is kept: 4, 3, 2, with the cleared alert 1 left out.
  EXPECT_EQ(open[2][AlertTableModel::Id], 2);
  // An answer that is not a list gives no rows and does not throw.
  EXPECT_TRUE(AlertTableModel::openRows(Mapping("not rows")).empty());

  const QHash<QString, QStringList> texts = AlertTableModel::openTextsByImei(kRows);
  // Texts of one device stay in row order, so 4 comes before 2.
  EXPECT_EQ(texts.value(QStringLiteral("350000000000001")), QStringList({"Текст 4", "Текст 2"}));
  // Acknowledging does not close an alert: 3 is still listed, while alert 1 of the same device is
  // cleared and is not.
  EXPECT_EQ(texts.value(QStringLiteral("350000000000002")), QStringList({"Текст 3"}));
}

// The alerts open when the console starts are not news; later, each open alert with a new id is news once.
TEST(AlertNotifierTest, TellsOfEachNewOpenAlertOnceAfterTheFirstAnswer) {
  AlertNotifier notifier;
  // The first call only records what is already open, so alert 1 is not reported although it is
  // open.
  EXPECT_TRUE(notifier.notice(Mapping::array({alert(1, "350000000000001", "offline")})).isEmpty());
  struct Case {
    Mapping rows;
    QStringList news;
  };
  // The order of the cases matters, because one notifier remembers the IDs through all of them.
  // Alert 2 is news in the second case and no longer in the third. Alert 3 arrives already
  // cleared, so it is not reported. In the last case two new alerts come together and are told in
  // the order of the answer, 5 before 4.
  const std::vector<Case> cases = {
      {Mapping::array({alert(1, "350000000000001", "offline")}), {}},
      {Mapping::array({alert(2, "350000000000002", "low_balance"), alert(1, "350000000000001", "offline")}),
       {"Ворота 2 (350000000000002): Текст 2"}},
      {Mapping::array({alert(2, "350000000000002", "low_balance")}), {}},
      {Mapping::array({alert(3, "350000000000002", "low_voltage", "2026-12-17 11:00:00")}), {}},
      {Mapping::array({alert(5, "350000000000001", "offline"), alert(4, "350000000000001", "device_error")}),
       {"Ворота 5 (350000000000001): Текст 5", "Ворота 4 (350000000000001): Текст 4"}},
  };
  for (const Case& c : cases) EXPECT_EQ(notifier.notice(c.rows), c.news) << c.rows.dump();
}

}  // namespace
}  // namespace kestrin::console
