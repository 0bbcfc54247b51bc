// Questions and warnings in the console's message box.
#include "console/dialogs/OperatorQuestion.hpp"

#include "console/dialogs/MsgBoxBase.hpp"

namespace kestrin::console {
namespace {

const QString kWindowIcon = QStringLiteral(":/img/barrier_gate256.ico");

}  // namespace

bool askOperator(QWidget* parent, const QString& title, const QString& text, const QString& yes, const QString& no) {
  // The box disposes of itself once control is back in the event loop; its answer is read before that.
  auto* box = new MsgBoxBase(QMessageBox::Warning, kWindowIcon, title, text, yes, no, parent);
  box->exec();
  return box->accepted();
}

void warnOperator(QWidget* parent, const QString& title, const QString& text) {
  auto* box =
      new MsgBoxBase(QMessageBox::Warning, kWindowIcon, title, text, QStringLiteral("Ok"), std::nullopt, parent);
  box->exec();
}

}  // namespace kestrin::console
