// The help window.
#include "console/help/HelpWindow.hpp"

#include <QHBoxLayout>
#include <QHelpContentItem>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpIndexWidget>
#include <QHelpLink>
#include <QIcon>
#include <QPointer>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>

#include "common/Locations.hpp"
#include "console/help/HelpBrowser.hpp"
#include "console/help/HelpCollection.hpp"
#include "console/help/HelpSearchTab.hpp"

namespace kestrin::console {

namespace {

// Builds the manual's window around one help engine, which feeds the contents, index and search
// tabs as well as the page browser. Whatever is chosen in a tab ends in the browser's setSource,
// which loads the page through the same engine. The engine must therefore be set up before the
// tabs and the browser use it. A single shared pointer remembers the window opened by showOne, and
// current reads it.
QPointer<HelpWindow>& openWindow() {
  // QPointer turns null by itself when the window is destroyed, so closing the window needs no
  // bookkeeping here.
  static QPointer<HelpWindow> window;
  return window;
}

QString defaultCollection() {
  return QString::fromStdString((locations().ROOT_DIR / "help" / "KestrinHelp.qhc").string());
}

}  // namespace

HelpWindow::HelpWindow() : HelpWindow(defaultCollection()) {}

HelpWindow::HelpWindow(const QString& collectionFile) {
  setWindowTitle(QStringLiteral("Довідка"));
  setWindowIcon(QIcon(QStringLiteral(":/img/barrier_gate256.ico")));
  resize(900, 600);
  new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);

  // The engine gets the operator's writable copy, because the search index is written beside the
  // collection file.
  helpEngine_ = new QHelpEngine(userHelpCollection(collectionFile), this);
  helpEngine_->setupData();

  auto* tabs = new QTabWidget;
  tabs->setMaximumWidth(280);  // room for the three tabs' titles
  tabs->addTab(helpEngine_->contentWidget(), QStringLiteral("Зміст"));
  tabs->addTab(helpEngine_->indexWidget(), QStringLiteral("Покажчик"));
  searchTab_ = new HelpSearchTab(helpEngine_->searchEngine());
  tabs->addTab(searchTab_, QStringLiteral("Пошук"));

  browser_ = new HelpBrowser(helpEngine_);
  // Loads the page immediately, which works only because setupData has already run.
  browser_->setSource(startPage());
  helpEngine_->setUsesFilterEngine(true);

  connect(helpEngine_->contentWidget(), &QHelpContentWidget::linkActivated, browser_,
          [this](const QUrl& link) { browser_->setSource(link); });
  // One click on a topic opens it, as activation (a double click, Return) does.
  connect(helpEngine_->contentWidget(), &QHelpContentWidget::clicked, browser_, [this](const QModelIndex& index) {
    // An index without a content item gives null, and the current page then stays.
    if (QHelpContentItem* item = helpEngine_->contentModel()->contentItemAt(index)) browser_->setSource(item->url());
  });
  connect(helpEngine_->indexWidget(), &QHelpIndexWidget::documentActivated, browser_,
          [this](const QHelpLink& document) { browser_->setSource(document.url); });
  // A keyword found in several topics arrives through this signal instead of the one above; the
  // first topic is opened without asking.
  connect(helpEngine_->indexWidget(), &QHelpIndexWidget::documentsActivated, browser_,
          [this](const QList<QHelpLink>& documents) {
            if (!documents.isEmpty()) browser_->setSource(documents.first().url);
          });

  connect(searchTab_, &HelpSearchTab::pageChosen, browser_, [this](const QUrl& page) { browser_->setSource(page); });

  auto* splitter = new QSplitter(Qt::Horizontal);
  splitter->addWidget(tabs);
  splitter->addWidget(browser_);
  splitter->setStretchFactor(1, 1);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(splitter);
}

HelpWindow* HelpWindow::showOne() {
  // Destroys the earlier window before the new one opens the same collection copy; deleting null
  // does nothing when none is open.
  delete openWindow();
  openWindow() = new HelpWindow;
  // Set only here, so a window constructed directly is not deleted by closing and remains its
  // creator's to dispose of.
  openWindow()->setAttribute(Qt::WA_DeleteOnClose);
  openWindow()->show();
  return openWindow();
}

HelpWindow* HelpWindow::current() { return openWindow(); }

const QUrl& HelpWindow::startPage() {
  static const QUrl page(QStringLiteral("qthelp://KestrinHelpNamespace/doc/index.html"));
  return page;
}

}  // namespace kestrin::console
