// The save note of the settings pages. Answers come in the order the requests went, so the first answer after the
// save that carries the page's key or a message of the service is the save's own.
#include "console/settings/SaveNote.hpp"

#include "console/Requests.hpp"

namespace kestrin::console {

SaveNote::SaveNote(std::string key, QWidget* parent) : QLabel(parent), key_(std::move(key)) {
  setObjectName(QStringLiteral("saveNote"));
  setWordWrap(true);
}

void SaveNote::saveSent() {
  waiting_ = true;
  clear();
}

void SaveNote::responseReceived(const Mapping& response) {
  if (!waiting_) return;
  for (const char* message : {keys::infoMessage, keys::statusMessage}) {
    if (response.contains(message)) {
      setText(console::text(response[message]));
      waiting_ = false;
      return;
    }
  }
  if (!response.contains(key_)) return;
  setText(QStringLiteral("Збережено"));
  waiting_ = false;
}

}  // namespace kestrin::console
