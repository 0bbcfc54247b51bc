// The status area of the main window.
#include "console/shell/StatusArea.hpp"

#include <QScrollBar>
#include <QtMath>
#include <QTextDocument>

namespace kestrin::console {

StatusArea::StatusArea(QWidget* parent) : QTextBrowser(parent) {
  setStyleSheet(QStringLiteral(
      "QTextBrowser { font-size: 15px; background-color: #8DBD79; border-radius: 5px; padding-left: 10px; }"));
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setAccessibleName(QStringLiteral("Рядок стану"));
  // Lines start at the top of the text area, so a scroll by whole lines shows whole lines.
  document()->setDocumentMargin(0);
  QScrollBar* bar = verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { followsNewest_ = value >= bar->maximum(); });
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
    if (followsNewest_) bar->setValue(maximum);
  });
}

int StatusArea::lineHeight() const {
  QTextDocument probe;
  probe.setDefaultFont(document()->defaultFont());
  probe.setDocumentMargin(0);
  probe.setPlainText(QStringLiteral("Ag"));
  return qMax(1, qCeil(probe.size().height()));
}

void StatusArea::resizeEvent(QResizeEvent* event) {
  const int available = contentsRect().height();
  const int spare = available > lineHeight() ? available % lineHeight() : 0;
  setViewportMargins(0, spare / 2, 0, spare - spare / 2);
  QTextBrowser::resizeEvent(event);
}

}  // namespace kestrin::console
