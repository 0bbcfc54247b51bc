// The box of the service's information messages.
#include "console/dialogs/InfoMessagesBox.hpp"

namespace kestrin::console {

InfoMessagesBox::InfoMessagesBox(QWidget* parent)
    : MsgBoxBase(QMessageBox::Information, QStringLiteral(":/img/barrier_gate256.ico"), QStringLiteral("Info"), {},
                 QStringLiteral("OK"), std::nullopt, parent) {
  setObjectName(QStringLiteral("info_messages"));
  setAttribute(Qt::WA_DeleteOnClose);  // a dismissed box is gone: the next messages open a new one
  setWindowModality(Qt::WindowModal);
}

void InfoMessagesBox::addMessages(const QStringList& messages) {
  messages_ += messages;
  setText(messages_.join(QLatin1Char('\n')));
}

}  // namespace kestrin::console
