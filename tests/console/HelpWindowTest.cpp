// The help window over the collection built beside the programs, and without one.
#include <QHelpContentModel>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpContentItem>
#include <QHelpIndexWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "common/Locations.hpp"
#include "console/help/HelpBrowser.hpp"
#include "console/help/HelpSearchTab.hpp"
#include "console/help/HelpWindow.hpp"

namespace kestrin::console {
namespace {

// Builds real help windows, drives their contents tree, index, search field and browser as an
// operator would, and compares the page shown with an address of the manual. Qt's help engine
// fills the contents and the index in the background, so the tests run the event loop until the
// rows they need are there, for at most kGuardMs. The search is awaited in the same way, through
// its summary label.
constexpr int kGuardMs = 30000;

// The page shown, as an address of the manual (URLs write the namespace, their host name, in lower case).
QString pageOf(const HelpWindow& window) { return window.browser()->source().toString(); }

TEST(HelpWindowTest, OpensTheManualOnItsStartPage) {
  // Checked first, so that a collection that was not built is reported as such and not as a string
  // of wrong titles and pages.
  ASSERT_TRUE(std::filesystem::exists(locations().ROOT_DIR / "help" / "KestrinHelp.qhc"));
  HelpWindow window;
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Довідка"));
  EXPECT_EQ(window.size(), QSize(900, 600)) << "wide enough for the contents beside a readable page";
  auto* tabs = window.findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("Зміст"));
  EXPECT_EQ(tabs->tabText(1), QStringLiteral("Покажчик"));
  EXPECT_EQ(tabs->tabText(2), QStringLiteral("Пошук"));
  EXPECT_EQ(tabs->maximumWidth(), 280);
  EXPECT_EQ(window.helpEngine()->registeredDocumentations(), QStringList{QStringLiteral("KestrinHelpNamespace")});
  EXPECT_EQ(pageOf(window), QStringLiteral("qthelp://kestrinhelpnamespace/doc/index.html"));
  EXPECT_TRUE(window.browser()->toPlainText().contains(QStringLiteral("посібник оператора")));
}

TEST(HelpWindowTest, ContentsEntryShowsItsPage) {
  HelpWindow window;
  window.show();
  QHelpContentModel* contents = window.helpEngine()->contentModel();
  // The tree arrives in two steps for the test: first the manual's root entry, then its topics
  // below it. The root index can be taken only after the first wait.
  ASSERT_TRUE(QTest::qWaitFor([contents] { return contents->rowCount() > 0; }, kGuardMs));
  const QModelIndex root = contents->index(0, 0);
  ASSERT_TRUE(QTest::qWaitFor([contents, root] { return contents->rowCount(root) >= 6; }, kGuardMs));
  QModelIndex login;
  // The topic is found by its title, so its place in the manual may change. Without a match
  // `login` stays invalid and the assertion below ends the test.
  for (int row = 0; row < contents->rowCount(root); ++row) {
    if (contents->data(contents->index(row, 0, root), Qt::DisplayRole).toString() == QStringLiteral("Вхід у консоль")) {
      login = contents->index(row, 0, root);
    }
  }
  ASSERT_TRUE(login.isValid());
  QHelpContentWidget* tree = window.helpEngine()->contentWidget();
  tree->setCurrentIndex(login);
  QTest::keyClick(tree, Qt::Key_Return);
  EXPECT_EQ(pageOf(window), QStringLiteral("qthelp://kestrinhelpnamespace/doc/login.html"));
  EXPECT_TRUE(window.browser()->toPlainText().contains(QStringLiteral("Авторизуватись")));

  // The last topic serves as the second page, so the login topic must not be the last one. It is
  // scrolled into view first, because a click is sent to a point of the viewport and an entry
  // outside it would not be hit.
  const QModelIndex other = contents->index(contents->rowCount(root) - 1, 0, root);
  tree->scrollTo(other);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(other).center());
  EXPECT_NE(pageOf(window), QStringLiteral("qthelp://kestrinhelpnamespace/doc/login.html"))
      << "a single click opens the topic";
  EXPECT_EQ(window.browser()->source(), window.helpEngine()->contentModel()->contentItemAt(other)->url());
}

TEST(HelpWindowTest, EscapeClosesTheWindow) {
  HelpWindow window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The key goes to the browser, a child widget, so the test covers Escape pressed while reading a
  // page and not just on the window itself.
  QTest::keyClick(window.browser(), Qt::Key_Escape);
  EXPECT_FALSE(window.isVisible());
}

TEST(HelpWindowTest, IndexEntryShowsItsPage) {
  HelpWindow window;
  window.show();
  QHelpIndexWidget* index = window.helpEngine()->indexWidget();
  // The model pointer is tested before its row count, since the lambda may run before the index
  // has a model.
  ASSERT_TRUE(QTest::qWaitFor([index] { return index->model() && index->model()->rowCount() > 0; }, kGuardMs));
  index->filterIndices(QStringLiteral("Журнал подій"));
  // Once the filter leaves a single row, row 0 is certain to be the wanted keyword and can be
  // activated without searching for it.
  ASSERT_TRUE(QTest::qWaitFor([index] { return index->model()->rowCount() == 1; }, kGuardMs));
  index->setCurrentIndex(index->model()->index(0, 0));
  index->activateCurrentItem();
  EXPECT_EQ(pageOf(window), QStringLiteral("qthelp://kestrinhelpnamespace/doc/events.html"));
}

// The words are UTF-8 and are converted when typed, which lets Cyrillic and Latin cases share one
// table.
struct SearchCase {
  const char* words;
  QString page;  // a page among those found; empty: nothing found
};

class HelpSearchTest : public ::testing::TestWithParam<SearchCase> {};

// The words are typed and Return pressed at once, while the index may still be being built.
TEST_P(HelpSearchTest, FindsThePagesThatHoldTheWordsAndOpensOneByAClick) {
  const SearchCase& sought = GetParam();
  HelpWindow window;
  window.show();
  HelpSearchTab* tab = window.searchTab();
  // Typed as one key press carrying the text: QTest's keyClicks knows only ASCII keys.
  QTest::sendKeyEvent(QTest::Click, tab->queryField(), Qt::Key_unknown, QString::fromUtf8(sought.words), {});
  QTest::keyClick(tab->queryField(), Qt::Key_Return);
  auto* summary = tab->findChild<QLabel*>();
  // The label holds this text while a search runs; any other text means that it has ended, with or
  // without pages.
  ASSERT_TRUE(QTest::qWaitFor([summary] { return summary->text() != QStringLiteral("Пошук…"); }, kGuardMs));
  QListWidget* results = tab->resultList();
  if (sought.page.isEmpty()) {
    EXPECT_EQ(summary->text(), QStringLiteral("Нічого не знайдено"));
    EXPECT_EQ(results->count(), 0);
    return;
  }
  ASSERT_GT(results->count(), 0);
  EXPECT_EQ(summary->text(), QStringLiteral("Знайдено сторінок: %1").arg(results->count()));
  QStringList pages;
  // Each result carries its page's address under UserRole. The sought page may stand anywhere
  // among the results, so neither their order nor further matches matter.
  for (int row = 0; row < results->count(); ++row) pages << results->item(row)->data(Qt::UserRole).toString();
  EXPECT_TRUE(pages.contains(sought.page)) << pages.join(QLatin1Char(' ')).toStdString();
  // The first result need not be the sought page: the browser is compared with the address that
  // this very entry carries.
  QListWidgetItem* first = results->item(0);
  QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, results->visualItemRect(first).center());
  EXPECT_EQ(window.browser()->source(), first->data(Qt::UserRole).toUrl());
}

// The last case leaves the page empty and so takes the branch that expects no results; the others
// must find at least the page named.
INSTANTIATE_TEST_SUITE_P(
    Words, HelpSearchTest,
    ::testing::Values(
        SearchCase{"IMEI", QStringLiteral("qthelp://kestrinhelpnamespace/doc/devices.html")},
        SearchCase{"журнал", QStringLiteral("qthelp://kestrinhelpnamespace/doc/events.html")},
        SearchCase{"абракадабра", {}}));

TEST(HelpWindowTest, WithoutACollectionTheWindowOpensEmpty) {
  // Neither the folder nor its parent is expected to exist. The last check of the test relies on
  // this to show that opening the window creates no folder at the missing place.
  const auto missing = std::filesystem::temp_directory_path() / "kestrin-no-such-folder" / "help";
  HelpWindow window(QString::fromStdString((missing / "KestrinHelp.qhc").string()));
  window.show();
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.browser()->toPlainText().isEmpty());
  EXPECT_EQ(window.helpEngine()->contentModel()->rowCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
}  // namespace kestrin::console
