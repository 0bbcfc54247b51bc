// Every operator message of command delivery, events and device errors: exact text and msg_type.
#include <gtest/gtest.h>

#include "device/EventsTestSupport.hpp"

namespace kestrin::testing {
namespace {

using CompletionMessages = ProtocolFixture;

// Plays one frame per case against a device whose in-flight and queued commands are set by hand,
// then compares everything waiting for the operator with the one expected message. Reading the
// messages also removes them, so a case sees only its own. The type matters as much as the text:
// the same deletion text is info_msg when it completes command 03 and status_msg when event 0b
// reports it.
TEST_F(CompletionMessages, EveryTextWithItsType) {
  // The expected texts spell the IMEI out, so a changed fixture IMEI stops the test here and not
  // in every case.
  ASSERT_EQ(imei(), "350000000000001");
  struct Case {
    std::optional<Command> in_flight;
    std::optional<Command> queued;
    std::uint8_t mode;
    std::string payload;
    DeviceMessage expected;
  };
  const std::string pulse = kLifePulse;
  // Ten characters of phone and twelve of date; with the two-character code in front they make the
  // 24 of one event.
  const std::string event_tail = "0671234567230501120000";
  // The second case has 0 attempts left, so the pulse reports failure where the first case reports
  // a send.
  const std::vector<Case> cases{
      {std::nullopt, make_command("09"), 0x00, pulse,
       {"status_msg", "Команду '09' надіслано пристрою '350000000000001'"}},
      {make_command("09", 0), std::nullopt, 0x00, pulse,
       {"info_msg", "Пристрою '350000000000001' не вдалося виконати команду '09'"}},
      {make_command("03"), std::nullopt, 0x01, "07" + event_tail,
       {"info_msg", "Всіх користувачів пристрою '350000000000001' видалено."}},
      {std::nullopt, std::nullopt, 0x01, "0b" + event_tail,
       {"status_msg", "Всіх користувачів пристрою '350000000000001' видалено."}},
      {make_command("05"), std::nullopt, 0x06, "0102",
       {"info_msg", "Версія прошивки пристрою '350000000000001': 0102"}},
      {make_command("06"), std::nullopt, 0x01, "09" + event_tail,
       {"info_msg", "Час на пристрої '350000000000001' синхронізовано"}},
      {make_command("07"), std::nullopt, 0x01, "08" + event_tail,
       {"info_msg", "AMR завандажено на пристрою '350000000000001'."}},
      {make_command("07"), std::nullopt, 0x05, "16",
       {"info_msg", "Не вдалося завантажити ARM на пристрій '350000000000001'."}},
      {make_command("08"), std::nullopt, 0x05, "16",
       {"info_msg", "Не вдалося оновити прошивку пристрою '350000000000001'."}},
      {make_command("09"), std::nullopt, 0x02, "04e2", {"info_msg", "Баланс пристрою 350000000000001: 12.5 грн."}},
      {make_command("0a"), std::nullopt, 0x06, "4f4b0d0a",
       {"info_msg", "350000000000001 Modem response: 'b'OK\\r\\n''"}},
      {make_command("0A"), std::nullopt, 0x05, "06", {"status_msg", "Invalid command: '0A'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.message);
    // Assigned in every case, which also clears a command the case before may have left in flight.
    device->message = c.in_flight;
    if (c.queued) queue(*c.queued);
    process(c.mode, c.payload);
    // Comparing the whole list also catches a second message sent by mistake.
    EXPECT_EQ(gui_messages(), std::vector{c.expected});
  }
}

TEST_F(CompletionMessages, ToJsonPutsTheTextUnderItsType) {
  set_in_flight("09");
  process(0x02, "04e2");
  EXPECT_EQ(gui_messages().at(0).to_json(),
            nlohmann::json({{"info_msg", "Баланс пристрою 350000000000001: 12.5 грн."}}));
}

}  // namespace
}  // namespace kestrin::testing
