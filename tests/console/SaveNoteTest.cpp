// The save note of the settings pages: it speaks of the save's own answer only, in the order answers come.
#include <gtest/gtest.h>

#include "console/settings/SaveNote.hpp"

namespace kestrin::console {
namespace {

// Plays each list of answers into a SaveNote made for one key and compares the text it is left
// with. After saveSent(), the note passes over answers that carry neither its key nor a message,
// settles on the first that does, and stays silent until then.
TEST(SaveNote, SaysSavedOrTheServicesMessageForTheAnswerToTheSaveOnly) {
  struct Case {
    const char* name;
    bool saved;                 // the save was sent before the answers
    std::vector<Mapping> answers;
    QString note;
  };
  // In TheAnswerWithTheKey the deviceList answer is passed over and the holidays one sets the
  // text; in ARefusalWithTheKey the message wins although the key is there too.
  const Case cases[] = {
      {"AReadIsNoSave", false, {{{"holidays", {"2027-01-07"}}}}, QString()},
      {"TheAnswerWithTheKey", true, {{{"deviceList", Mapping::array()}}, {{"holidays", Mapping::array()}}},
       QStringLiteral("Збережено")},
      {"TheServicesRefusal", true, {{{"status_msg", "Неправильна дата свята: 2027-13-01; нічого не змінено"}}},
       QStringLiteral("Неправильна дата свята: 2027-13-01; нічого не змінено")},
      {"ARefusalWithTheKey", true, {{{"holidays", Mapping::array()}, {"info_msg", "Недостатньо прав для цієї дії"}}},
       QStringLiteral("Недостатньо прав для цієї дії")},
      {"OnlyTheFirstAnswerCounts", true, {{{"holidays", Mapping::array()}}, {{"status_msg", "later"}}},
       QStringLiteral("Збережено")},
      {"NoAnswerYet", true, {{{"deviceList", Mapping::array()}}, Mapping::object()}, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SaveNote note("holidays");
    if (c.saved) note.saveSent();
    for (const Mapping& answer : c.answers) note.responseReceived(answer);
    EXPECT_EQ(note.text(), c.note);
  }
}

TEST(SaveNote, ANewSaveClearsTheLastNote) {
  SaveNote note("alert_settings");
  note.saveSent();
  note.responseReceived({{"alert_settings", Mapping::object()}});
  // Proves there is a text to clear, so the emptiness checked below comes from the second
  // saveSent().
  ASSERT_EQ(note.text(), QStringLiteral("Збережено"));
  note.saveSent();
  EXPECT_TRUE(note.text().isEmpty());
  EXPECT_TRUE(note.wordWrap());
}

}  // namespace
}  // namespace kestrin::console
