// The search filter of the devices and users tables: a literal, case-insensitive text over chosen columns.
#pragma once
#include <QList>
#include <QSortFilterProxyModel>

namespace kestrin::console {

class MyProxyModel : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  // A source row passes when the search text occurs in the display text of any of `searchColumns`.
  explicit MyProxyModel(QList<int> searchColumns, QObject* parent = nullptr);

  // The text is taken literally (no character has a pattern meaning) and compared without regard to case;
  // the empty text lets every row through.
  void setSearchText(const QString& text);

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  QList<int> searchColumns_;
};

}  // namespace kestrin::console
