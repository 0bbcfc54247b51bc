// The line beside a settings page's "Зберегти": "Збережено" once the service's answer to the save has come, or the
// service's own message when it did not take it.
#pragma once
#include <string>

#include <QLabel>

#include "console/Mapping.hpp"

namespace kestrin::console {

class SaveNote : public QLabel {
  Q_OBJECT
 public:
  // KEY: the key of the answer to the page's save (the same as that of its reading).
  SaveNote(std::string key, QWidget* parent = nullptr);

  // The save was sent: the note is cleared until its answer.
  void saveSent();
  // Takes the answer to the save, if this is it.
  void responseReceived(const kestrin::console::Mapping& response);

 private:
  std::string key_;
  bool waiting_ = false;
};

}  // namespace kestrin::console
