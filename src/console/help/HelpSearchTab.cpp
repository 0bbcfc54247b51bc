// The help window's search tab.
#include "console/help/HelpSearchTab.hpp"

#include <QHelpSearchEngine>
#include <QHelpSearchResult>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace kestrin::console {

// Runs the operator's words through the help engine's full-text search and lists the pages found.
// Return starts a search at once, or marks it as waiting while the first indexing runs; the end of
// indexing then starts it. Results come back through the engine's signal, and each list item
// carries its page's URL for the click to emit. The signals are connected before indexing is
// scheduled, so its end cannot be missed.
HelpSearchTab::HelpSearchTab(QHelpSearchEngine* engine, QWidget* parent)
    : QWidget(parent), engine_(engine), query_(new QLineEdit), summary_(new QLabel), results_(new QListWidget) {
  query_->setPlaceholderText(QStringLiteral("Слово або фраза"));
  summary_->setWordWrap(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(query_);
  layout->addWidget(summary_);
  layout->addWidget(results_, 1);

  connect(query_, &QLineEdit::returnPressed, this, &HelpSearchTab::search);
  connect(results_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { emit pageChosen(item->data(Qt::UserRole).toUrl()); });
  connect(engine_, &QHelpSearchEngine::indexingFinished, this, [this] {
    indexing_ = false;
    if (searchWaiting_) search();
  });
  connect(engine_, &QHelpSearchEngine::searchingFinished, this, &HelpSearchTab::showResults);
  // The engine always announces the end of a scheduled indexing, even when nothing needed indexing.
  engine_->scheduleIndexDocumentation();
}

void HelpSearchTab::search() {
  const QString words = query_->text().simplified();
  if (words.isEmpty()) return;
  results_->clear();
  // While indexing, only the wish to search is kept; the words are read from the field again when
  // it ends.
  searchWaiting_ = indexing_;
  summary_->setText(QStringLiteral("Пошук…"));
  if (!indexing_) engine_->search(words);
}

void HelpSearchTab::showResults(int count) {
  // Cleared here too, so that two searches finishing one after the other do not pile up their
  // rows.
  results_->clear();
  for (const QHelpSearchResult& found : engine_->searchResults(0, count)) {
    auto* item = new QListWidgetItem(found.title(), results_);
    item->setData(Qt::UserRole, found.url());
    item->setToolTip(found.snippet());
  }
  summary_->setText(count == 0 ? QStringLiteral("Нічого не знайдено")
                               : QStringLiteral("Знайдено сторінок: %1").arg(count));
}

}  // namespace kestrin::console
