// The real service stopped with SIGTERM while admin requests keep coming: every stop ends cleanly, with status 0
// and "Stopped" as the last line, however the stop falls among the requests.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "support/E2eService.hpp"
#include "support/Wait.hpp"

namespace kestrin::e2e {
namespace {

const std::string imei = "350000000000031";
constexpr int kStops = 12;
constexpr int kUsers = 300;

// Requests that each hold the database for a while: the users of a device, its events and the device list.
nlohmann::json nth_request(int n) {
  switch (n % 3) {
    case 0: return {{"path", "devices/" + imei}};
    case 1: return {{"path", "devices/" + imei + "/events"}};
    default: return {{"path", "devices"}};
  }
}

nlohmann::json users(int count) {
  nlohmann::json list = nlohmann::json::array();
  for (int id = 1; id <= count; ++id)
    list.push_back({{"row_id", 0}, {"user_id", id}, {"phone", std::to_string(1000000000 + id)}, {"user_type", 0},
                    {"daily_attempts", 0}, {"left_attempts", 0}, {"whitelist", 1}, {"note_1", ""}, {"note_2", ""},
                    {"temp_access_from", ""}, {"temp_access_to", ""}, {"working_days", ""},
                    {"working_hours", ""}, {"action", 0}, {"status", 0}});
  return list;
}

std::string last_line(const std::string& text) {
  const auto end = text.find_last_not_of('\n');
  if (end == std::string::npos) return {};
  const auto start = text.rfind('\n', end);
  const auto from = start == std::string::npos ? 0 : start + 1;
  return text.substr(from, end - from + 1);
}

TEST(ShutdownTest, SigtermDuringAStreamOfAdminRequestsEndsCleanlyEveryTime) {
  E2eService service;
  service.request({{"path", "devices/" + imei + "/create"}, {"name", "shutdown"}});
  service.request({{"path", "devices/" + imei + "/import_users"}, {"users", users(kUsers)}});

  for (int stop = 0; stop < kStops; ++stop) {
    if (stop > 0) service.start();
    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    std::thread client([&] {
      for (int n = 0; !done; ++n) {
        try {
          service.request(nth_request(n));
          ++answered;
        } catch (const std::exception&) {
          // The service went away between or during requests: expected once the stop has begun.
        }
      }
    });
    // The stop falls at a different point of the request stream each time.
    const int before_stop = 2 + stop * 3;
    const bool busy = testing::wait_until([&] { return answered >= before_stop; });
    const int status = service.stop();
    done = true;
    client.join();
    ASSERT_TRUE(busy) << "stop " << stop << ": only " << answered << " requests answered";
    const std::string log = service.log();
    ASSERT_EQ(status, 0) << "stop " << stop << "\n" << log;
    ASSERT_TRUE(last_line(log).ends_with("Stopped")) << "stop " << stop << "\n" << log;
  }
}

}  // namespace
}  // namespace kestrin::e2e
