// The box of the service's information messages: one box lists every message that arrives while it is open, so
// several messages never stack boxes on the operator.
#pragma once
#include <QStringList>

#include "console/dialogs/MsgBoxBase.hpp"

namespace kestrin::console {

class InfoMessagesBox : public MsgBoxBase {
  Q_OBJECT
 public:
  // A window-modal "Info" box over `parent`, with no messages yet.
  explicit InfoMessagesBox(QWidget* parent);

  // Adds the messages below those shown, one per line, in order.
  void addMessages(const QStringList& messages);
  const QStringList& messages() const { return messages_; }

 private:
  QStringList messages_;
};

}  // namespace kestrin::console
