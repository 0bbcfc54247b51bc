// The search filter of the devices and users tables.
#include "console/views/MyProxyModel.hpp"

#include <QRegularExpression>

namespace kestrin::console {

// Filters source rows by a search text: setting the text stores an escaped pattern, which makes Qt
// run the row test again over the chosen columns.
MyProxyModel::MyProxyModel(QList<int> searchColumns, QObject* parent)
    : QSortFilterProxyModel(parent), searchColumns_(std::move(searchColumns)) {}

void MyProxyModel::setSearchText(const QString& text) {
  setFilterRegularExpression(
      QRegularExpression(QRegularExpression::escape(text), QRegularExpression::CaseInsensitiveOption));
}

bool MyProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  const QRegularExpression& pattern = filterRegularExpression();
  if (pattern.pattern().isEmpty()) return true;
  for (int column : searchColumns_) {
    // Read from the source model, not the view, so a column hidden in the table can still be
    // searched.
    const QModelIndex cell = sourceModel()->index(sourceRow, column, sourceParent);
    if (pattern.match(cell.data(Qt::DisplayRole).toString()).hasMatch()) return true;
  }
  return false;
}

}  // namespace kestrin::console
