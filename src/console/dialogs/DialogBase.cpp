// The console's dialog base.
#include "console/dialogs/DialogBase.hpp"

#include <QIcon>

namespace kestrin::console {

// Gives derived dialogs the window icon, schedules their deletion once finished, and routes their
// buttons through overridable steps that end in accept or reject.
DialogBase::DialogBase(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {
  setWindowIcon(QIcon(QStringLiteral(":/img/barrier_gate256.ico")));
  connect(this, &QDialog::finished, this, &QObject::deleteLater);
}

void DialogBase::onAcceptBtnClick() { accept(); }

void DialogBase::onRejectBtnClick() { reject(); }

}  // namespace kestrin::console
