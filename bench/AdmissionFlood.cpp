// Admission under a flood of silent connections, measured against a running service:
//   AdmissionFlood PORT IMEI [HELD 3000] [PER_SECOND 100] [SECONDS 30]
// Holds HELD silent connections to the device port (each one the service closes is opened again), opens
// PER_SECOND more silent ones a second, and twice a second connects as the registered device IMEI and times its
// first reply. Prints "flood: probes N answered A over_2s S first_ms F p50_ms X p99_ms Y max_ms Z held H
// reopened R opened O" (S: replies that took 2 s or more; F: the first probe's, 2 s into the flood).
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include "common/DeviceFrame.hpp"

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace asio::experimental::awaitable_operators;
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

struct Flood {
  tcp::endpoint service;
  std::string imei;
  Clock::time_point end;
  std::size_t open = 0, reopened = 0, opened = 0;
  std::vector<double> replies_ms;
  std::size_t probe_count = 0;

  asio::awaitable<bool> silent_once();
  asio::awaitable<void> held();
  asio::awaitable<void> stream(int per_second);
  asio::awaitable<double> probe_once();
  asio::awaitable<void> probes();
};

// Connects and stays silent until the service closes the connection or the run ends; false at the run's end.
asio::awaitable<bool> Flood::silent_once() {
  Flood& flood = *this;
  const auto executor = co_await asio::this_coro::executor;
  tcp::socket socket(executor);
  std::error_code connect_error;
  co_await socket.async_connect(flood.service, asio::redirect_error(asio::use_awaitable, connect_error));
  if (connect_error) {
    asio::steady_timer pause(socket.get_executor(), std::chrono::milliseconds(100));
    co_await pause.async_wait(use_tuple);
    co_return Clock::now() < flood.end;
  }
  ++flood.open;
  std::array<char, 1> byte{};
  asio::steady_timer end(socket.get_executor(), flood.end);
  const auto outcome = co_await (socket.async_read_some(asio::buffer(byte), use_tuple) || end.async_wait(use_tuple));
  --flood.open;
  co_return outcome.index() == 0;
}

asio::awaitable<void> Flood::held() {
  Flood& flood = *this;
  co_await silent_once();
  while (Clock::now() < flood.end && co_await silent_once()) ++flood.reopened;
}

asio::awaitable<void> Flood::stream(int per_second) {
  Flood& flood = *this;
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer tick(executor);
  for (auto next = Clock::now(); next < flood.end; next += std::chrono::microseconds(1000000 / per_second)) {
    tick.expires_at(next);
    co_await tick.async_wait(use_tuple);
    ++flood.opened;
    asio::co_spawn(tick.get_executor(), silent_once(), asio::detached);
  }
}

// One LifePulse as the registered device: the milliseconds to its reply, or a negative number without one.
asio::awaitable<double> Flood::probe_once() {
  Flood& flood = *this;
  const auto started = Clock::now();
  const auto executor = co_await asio::this_coro::executor;
  tcp::socket socket(executor);
  std::error_code connect_error, write_error;
  co_await socket.async_connect(flood.service, asio::redirect_error(asio::use_awaitable, connect_error));
  if (connect_error) co_return -1;
  const kestrin::Bytes frame = kestrin::device_frame(flood.imei, 0x00, {12, 0, 5});
  co_await asio::async_write(socket, asio::buffer(frame), asio::redirect_error(asio::use_awaitable, write_error));
  std::array<std::uint8_t, 2> reply{};
  asio::steady_timer limit(socket.get_executor(), std::chrono::seconds(30));
  const auto outcome = co_await (asio::async_read(socket, asio::buffer(reply), use_tuple) || limit.async_wait(use_tuple));
  if (write_error || outcome.index() != 0 || std::get<0>(std::get<0>(outcome))) co_return -1;
  co_return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

asio::awaitable<void> Flood::probes() {
  Flood& flood = *this;
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer tick(executor);
  for (auto next = Clock::now() + std::chrono::seconds(2); next < flood.end; next += std::chrono::milliseconds(500)) {
    tick.expires_at(next);
    co_await tick.async_wait(use_tuple);
    ++flood.probe_count;
    if (const double ms = co_await probe_once(); ms >= 0) flood.replies_ms.push_back(ms);
  }
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: AdmissionFlood PORT IMEI [HELD] [PER_SECOND] [SECONDS]\n");
    return 2;
  }
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  const int held_count = argc > 3 ? std::stoi(argv[3]) : 3000;
  const int per_second = argc > 4 ? std::stoi(argv[4]) : 100;
  const int seconds = argc > 5 ? std::stoi(argv[5]) : 30;
  asio::io_context io;
  Flood flood{tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(argv[1]))),
              argv[2], Clock::now() + std::chrono::seconds(seconds)};
  for (int i = 0; i < held_count; ++i) asio::co_spawn(io, flood.held(), asio::detached);
  asio::co_spawn(io, flood.stream(per_second), asio::detached);
  asio::co_spawn(io, flood.probes(), asio::detached);
  io.run();
  const auto slow = std::count_if(flood.replies_ms.begin(), flood.replies_ms.end(), [](double ms) { return ms >= 2000; });
  std::printf("flood: probes %zu answered %zu over_2s %zd first_ms %.1f p50_ms %.1f p99_ms %.1f max_ms %.1f held %d "
              "reopened %zu opened %zu\n",
              flood.probe_count, flood.replies_ms.size(), slow, flood.replies_ms.empty() ? 0.0 : flood.replies_ms[0],
              percentile(flood.replies_ms, 0.5),
              percentile(flood.replies_ms, 0.99), percentile(flood.replies_ms, 1.0), held_count, flood.reopened,
              flood.opened);
  return flood.replies_ms.size() == flood.probe_count ? 0 : 1;
}
