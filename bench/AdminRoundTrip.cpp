// Round trip of admin channel requests with the channel key derived once: AdminRoundTrip PORT COUNT.
// Sends COUNT requests {"path": "devices"} one after another, as kestrinctl and the console do, and prints
// "admin: requests N p50_ms X p99_ms Y max_ms Z". The password comes from KESTRIN_ADMIN_PASSWORD.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "common/ipc/Client.hpp"
#include "common/utils/passwd.hpp"

namespace {

double at_share(const std::vector<double>& sorted_ms, double share) {
  return sorted_ms[static_cast<std::size_t>(share * static_cast<double>(sorted_ms.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  const char* password = std::getenv("KESTRIN_ADMIN_PASSWORD");
  if (argc != 3 || password == nullptr) {
    std::fprintf(stderr, "usage: KESTRIN_ADMIN_PASSWORD=... AdminRoundTrip PORT COUNT\n");
    return 2;
  }
  try {
    const auto port = static_cast<unsigned short>(std::stoul(argv[1]));
    const int count = std::max(1, std::stoi(argv[2]));
    const kestrin::Bytes key = kestrin::hash_password_ipc(password);
    std::vector<double> round_trips_ms;
    for (int i = 0; i < count; ++i) {
      const auto sent = std::chrono::steady_clock::now();
      kestrin::ipc::request(port, key, {{"path", "devices"}});
      round_trips_ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
    }
    std::sort(round_trips_ms.begin(), round_trips_ms.end());
    std::printf("admin: requests %d p50_ms %.3f p99_ms %.3f max_ms %.3f\n", count, at_share(round_trips_ms, 0.5),
                at_share(round_trips_ms, 0.99), round_trips_ms.back());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "AdminRoundTrip: %s\n", error.what());
    return 1;
  }
  return 0;
}
