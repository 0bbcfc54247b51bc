// The device simulator's command line for where devices connect: --server lists, --host/--port, --reconnect, and
// the one-line reasons it gives for what it cannot take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrin-devsim/Options.hpp"

namespace kestrin::devsim {
namespace {

// parse_options on these words, after the program name and a device list.
Options parse(std::vector<std::string> words) {
  words.insert(words.begin(), {"kestrin-devsim", "--count", "1"});
  std::vector<char*> argv;
  // These pointers lead into the strings of `words`, so nothing may be added to it from here on: a
  // reallocation would leave them dangling.
  for (auto& word : words) argv.push_back(word.data());
  return parse_options(static_cast<int>(argv.size()), argv.data());
}

// The servers are compared as a vector, so their order counts as well as their hosts and ports.
struct AddressCase {
  std::vector<std::string> words;
  std::vector<ServerAddress> servers;
};

TEST(DevsimOptions, TheAddressesComeFromServerOrElseHostAndPort) {
  const std::vector<AddressCase> cases{
      {{}, {{"127.0.0.1", 12345}}},
      {{"--port", "4000"}, {{"127.0.0.1", 4000}}},
      {{"--host", "gw.example", "--port", "4000"}, {{"gw.example", 4000}}},
      {{"--server", "gw.example:1"}, {{"gw.example", 1}}},
      {{"--server", "10.0.0.1:4000,10.0.0.2:65535"}, {{"10.0.0.1", 4000}, {"10.0.0.2", 65535}}},
      {{"--server", "a:1", "--server", "b:2,c:3"}, {{"a", 1}, {"b", 2}, {"c", 3}}},
      {{"--server", "[::1]:12345"}, {{"::1", 12345}}},
      {{"--server", "[fd00::7]:80,127.0.0.1:81"}, {{"fd00::7", 80}, {"127.0.0.1", 81}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    EXPECT_EQ(parse(c.words).servers, c.servers);
  }
}

// The reason is the whole message, compared character for character.
struct UsageCase {
  std::vector<std::string> words;
  std::string reason;
};

TEST(DevsimOptions, BadAddressesAndWaitsAreRefusedWithOneLineReasons) {
  // Ports 0 and 65536 lie just outside the range, and "12x" shows that digits followed by other
  // characters are no number. A malformed item is quoted alone, so "a:1,b" complains of "b", while
  // an empty item quotes the whole list. Mixing --server with --host or --port is refused in
  // either order.
  const std::vector<UsageCase> cases{
      {{"--server", "127.0.0.1"}, "--server needs HOST:PORT: 127.0.0.1"},
      {{"--server", "gw:"}, "--server port must be a number in 1..65535: gw:"},
      {{"--server", "gw:0"}, "--server port must be a number in 1..65535: gw:0"},
      {{"--server", "gw:65536"}, "--server port must be a number in 1..65535: gw:65536"},
      {{"--server", "gw:12x"}, "--server port must be a number in 1..65535: gw:12x"},
      {{"--server", "gw:-1"}, "--server port must be a number in 1..65535: gw:-1"},
      {{"--server", ":4000"}, "--server has no host: :4000"},
      {{"--server", "[]:4000"}, "--server has no host: []:4000"},
      {{"--server", "::1:4000"}, "--server takes an IPv6 address in brackets, as [::1]:12345: ::1:4000"},
      {{"--server", "[::1]"}, "--server needs [IPv6]:PORT: [::1]"},
      {{"--server", "[::1]4000"}, "--server needs [IPv6]:PORT: [::1]4000"},
      {{"--server", "[::1]:"}, "--server port must be a number in 1..65535: [::1]:"},
      {{"--server", ""}, "--server has an empty item in its list: "},
      {{"--server", "a:1,,b:2"}, "--server has an empty item in its list: a:1,,b:2"},
      {{"--server", "a:1,"}, "--server has an empty item in its list: a:1,"},
      {{"--server", "a:1,b"}, "--server needs HOST:PORT: b"},
      {{"--server"}, "--server needs a value"},
      {{"--server", "a:1", "--host", "b"}, "give either --server or --host/--port, not both"},
      {{"--server", "a:1", "--port", "2"}, "give either --server or --host/--port, not both"},
      {{"--port", "2", "--server", "a:1"}, "give either --server or --host/--port, not both"},
      {{"--reconnect", "0"}, "--reconnect must be more than 0 and at most 3600 seconds"},
      {{"--reconnect", "3600.5"}, "--reconnect must be more than 0 and at most 3600 seconds"},
      {{"--reconnect", "-1"}, "--reconnect is not a number of seconds: -1"},
      {{"--reconnect", "soon"}, "--reconnect is not a number of seconds: soon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    try {
      parse(c.words);
      // Reached only when parse() returns. The loop then goes on to the next case, whereas an
      // exception of another type leaves the loop and fails the test.
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& error) {
      EXPECT_EQ(error.what(), c.reason);
    }
  }
}

TEST(DevsimOptions, ReconnectTakesFractionalSecondsAndDefaultsToAFifth) {
  // Exact comparison of doubles works here because the parsed text and the literal round to the
  // same value. The upper limit of 3600 is itself accepted.
  EXPECT_EQ(parse({}).reconnect, 0.2);
  EXPECT_EQ(parse({"--reconnect", "0.05"}).reconnect, 0.05);
  EXPECT_EQ(parse({"--reconnect", "3600"}).reconnect, 3600);
}

// How the log lines name an address: as --server takes it, so a line can be pasted back.
TEST(DevsimOptions, AnAddressIsWrittenAsServerTakesIt) {
  for (const auto& text : {"gw.example:12345", "127.0.0.1:1", "[::1]:65535", "[fd00::7]:80"}) {
    const auto servers = parse_servers(text);
    // Stops the test before servers[0] would be read from an empty list.
    ASSERT_EQ(servers.size(), 1u) << text;
    // The brackets dropped in parsing must come back: host "::1" with port 65535 is written
    // "[::1]:65535".
    EXPECT_EQ(to_string(servers[0]), text);
  }
}

}  // namespace
}  // namespace kestrin::devsim
