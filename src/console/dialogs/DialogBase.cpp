// The console's dialog base.
#include "console/dialogs/DialogBase.hpp"

#include <QDialogButtonBox>
#include <QIcon>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrin::console {

DialogBase::DialogBase(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {
  setWindowIcon(QIcon(QStringLiteral(":/img/barrier_gate256.ico")));
  connect(this, &QDialog::finished, this, &QObject::deleteLater);
}

void DialogBase::setupUI() {
  auto* layout = new QVBoxLayout(this);
  auto* buttons = new QDialogButtonBox(this);
  connect(buttons->addButton(QStringLiteral("Гаразд"), QDialogButtonBox::AcceptRole), &QPushButton::clicked, this,
          &DialogBase::onAcceptBtnClick);
  connect(buttons->addButton(QStringLiteral("Скасувати"), QDialogButtonBox::RejectRole), &QPushButton::clicked, this,
          &DialogBase::onRejectBtnClick);
  layout->addWidget(buttons);
}

void DialogBase::onAcceptBtnClick() { accept(); }

void DialogBase::onRejectBtnClick() { reject(); }

}  // namespace kestrin::console
