// The devices file of a bulk registration: which lines are devices, the line numbers of the others, and the
// requests that carry the devices.
#include <string>

#include <gtest/gtest.h>

#include "common/DevicesFile.hpp"

namespace kestrin::devices_file {
namespace {

using Fault = BadLine::Fault;

// One text with the devices and the refused lines expected from it. A refused line is given by its
// number, its fault and its first field.
struct Case {
  const char* name;
  std::string text;
  std::vector<Device> devices;
  std::vector<BadLine> bad;
};

TEST(DevicesFileTest, LinesAreDevicesOrNamedByLineNumber) {
  const std::vector<Case> cases{
      {"IMEI and name, CR LF", "350000000000001,Північні ворота\r\n350000000000002,Шлагбаум\r\n",
       {{"350000000000001", "Північні ворота"}, {"350000000000002", "Шлагбаум"}},
       {}},
      {"no name, no final line end", "350000000000001", {{"350000000000001", ""}}, {}},
      {"a header first", "IMEI,name\n350000000000001,a\n", {{"350000000000001", "a"}}, {}},
      {"a header later is a bad line", "350000000000001,a\nimei,name\n", {{"350000000000001", "a"}},
       {{2, Fault::Imei, "imei"}}},
      {"spaces around the fields", " 350000000000001 , a \n", {{"350000000000001", "a"}}, {}},
      {"blank lines keep the numbering", "\n350000000000001,a\n\n   \n3500000000000,b\n", {{"350000000000001", "a"}},
       {{5, Fault::Imei, "3500000000000"}}},
      {"too many fields", "350000000000001,a,b\n", {}, {{1, Fault::Fields, "350000000000001"}}},
      {"a letter in the IMEI", "35000000000000x,a\n", {}, {{1, Fault::Imei, "35000000000000x"}}},
      {"16 digits", "3500000000000011\n", {}, {{1, Fault::Imei, "3500000000000011"}}},
      {"a quoted name over two lines",
       "350000000000001,\"Ворота\nдвір\"\n1,b\n350000000000002,\"a, b\"\n",
       {{"350000000000001", "Ворота\nдвір"}, {"350000000000002", "a, b"}},
       {{3, Fault::Imei, "1"}}},
      {"repeated IMEIs are left to the service", "350000000000001,a\n350000000000001,b\n",
       {{"350000000000001", "a"}, {"350000000000001", "b"}},
       {}},
      {"empty", "", {}, {}},
  };
  for (const auto& c : cases) {
    const ReadResult read = parse(c.text);
    EXPECT_EQ(read.devices, c.devices) << c.name;
    EXPECT_EQ(read.bad, c.bad) << c.name;
  }
}

TEST(DevicesFileTest, AnUnterminatedQuoteIsNotCsv) {
  // Broken quoting makes the whole parse throw, while a bad line is collected in the result and
  // the reading goes on.
  EXPECT_THROW(parse("350000000000001,\"open\n"), std::runtime_error);
}

TEST(DevicesFileTest, AnImportsAnswerIsKnownByItsText) {
  using json = nlohmann::json;
  // The answer is told by the wording of info_msg, so a change to these texts on the service's
  // side has to be made in is_import_answer too. A deviceList is neither needed nor enough.
  EXPECT_TRUE(is_import_answer({{"deviceList", json::array()}, {"info_msg", "Додано пристроїв: 1, пропущено: 0"}}));
  EXPECT_TRUE(is_import_answer({{"info_msg", "Забагато пристроїв в одному запиті: 10001 (найбільше 10000)"}}));
  EXPECT_TRUE(is_import_answer({{"info_msg", "Невірний запис 3: «1» (потрібні IMEI з 15 цифр і назва)"}}));
  EXPECT_FALSE(is_import_answer({{"deviceList", json::array()}}));
  EXPECT_FALSE(is_import_answer({{"deviceList", json::array()}, {"info_msg", "Баланс: 10.00"}}));
  // A message that is not text, or an answer that is not an object, must give false and not a JSON
  // type error.
  EXPECT_FALSE(is_import_answer({{"info_msg", 5}}));
  EXPECT_FALSE(is_import_answer(json::array()));
}

TEST(DevicesFileTest, RequestsCarryTheirShareEachInOrder) {
  constexpr std::size_t kEach = kMaxDevices;
  std::vector<Device> devices;
  // One device more than two full requests gives three requests, the last with a single device.
  // Adding i to a 15-digit base keeps the IMEIs distinct and makes their order easy to check.
  for (std::size_t i = 0; i < 2 * kEach + 1; ++i) devices.push_back({std::to_string(350000000000000 + i), "n"});
  const auto requests = import_requests(devices);
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) EXPECT_EQ(request["path"], "devices/import");
  EXPECT_EQ(requests[0]["devices"].size(), kEach);
  EXPECT_EQ(requests[1]["devices"][0], nlohmann::json::array({std::to_string(350000000000000 + kEach), "n"}));
  // The explicit array() is needed because nlohmann::json would turn a plain braced list of pairs
  // that start with a string into an object.
  EXPECT_EQ(requests[2]["devices"], nlohmann::json::array({{std::to_string(350000000000000 + 2 * kEach), "n"}}));
  // An empty list still gives one request, with an empty devices array.
  EXPECT_EQ(import_requests({}),
            std::vector<nlohmann::json>{nlohmann::json({{"path", "devices/import"}, {"devices", nlohmann::json::array()}})});
}

}  // namespace
}  // namespace kestrin::devices_file
