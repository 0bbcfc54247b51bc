// The help window's search tab: words typed by the operator, the manual's pages that hold them (Qt Help's
// full-text search), a page opened by a click.
#pragma once
#include <QString>
#include <QUrl>
#include <QWidget>

class QHelpSearchEngine;
class QLabel;
class QLineEdit;
class QListWidget;

namespace kestrin::console {

class HelpSearchTab : public QWidget {
  Q_OBJECT
 public:
  // Brings the engine's index up to date; a search asked for while it is being built runs when it is done.
  explicit HelpSearchTab(QHelpSearchEngine* engine, QWidget* parent = nullptr);

  QLineEdit* queryField() const { return query_; }
  QListWidget* resultList() const { return results_; }

 signals:
  void pageChosen(const QUrl& page);

 private:
  void search();
  void showResults(int count);

  QHelpSearchEngine* engine_;
  QLineEdit* query_;
  QLabel* summary_;
  QListWidget* results_;
  bool indexing_ = true;
  bool searchWaiting_ = false;
};

}  // namespace kestrin::console
