// Runs every simulated device as a coroutine on one io_context: connect, LifePulse, answer, reconnect.
#include "Fleet.hpp"

#include <deque>
#include <stdexcept>

#include <asio/experimental/awaitable_operators.hpp>
#include <spdlog/fmt/fmt.h>

namespace kestrin::devsim {
namespace {

using asio::ip::tcp;
using std::chrono::duration_cast;
using namespace asio::experimental::awaitable_operators;

// Longer than the service's own 180-second limit on processing one frame.
constexpr auto reply_timeout = std::chrono::seconds(190);
constexpr auto summary_period = std::chrono::seconds(5);
constexpr auto longest_backoff = std::chrono::seconds(5);

std::chrono::steady_clock::duration seconds(double value) {
  return duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(value));
}

asio::awaitable<Bytes> read_frame(tcp::socket& socket) {
  std::uint8_t length = 0;
  co_await asio::async_read(socket, asio::buffer(&length, 1), asio::use_awaitable);
  Bytes body(length);
  if (length > 0) co_await asio::async_read(socket, asio::buffer(body), asio::use_awaitable);
  co_return body;
}

asio::awaitable<void> sleep_until(std::chrono::steady_clock::time_point when) {
  asio::steady_timer timer(co_await asio::this_coro::executor, when);
  co_await timer.async_wait(asio::use_awaitable);
}

// Waits until `when` with nothing to send. The service sends nothing unasked, so a link that turns readable
// meanwhile has been closed or broken by the service, or holds bytes no device expects: either way it ends here.
asio::awaitable<void> idle_until(tcp::socket& socket, std::chrono::steady_clock::time_point when) {
  asio::steady_timer timer(socket.get_executor(), when);
  const auto woke = co_await (timer.async_wait(asio::use_awaitable) ||
                              socket.async_wait(tcp::socket::wait_read, asio::use_awaitable));
  if (woke.index() == 0) co_return;
  std::uint8_t byte = 0;
  co_await socket.async_read_some(asio::buffer(&byte, 1), asio::use_awaitable);
  throw std::runtime_error(fmt::format("the service sent {:02x} unasked", byte));
}

}  // namespace

Fleet::Fleet(const Options& options, const Output& output) : options_(options), output_(output) {
  const auto voltage = voltage_bytes(options.voltage);
  for (std::size_t i = 0; i < options.imeis.size(); ++i)
    members_.push_back(std::make_unique<Member>(Member{
        SimDevice(options.imeis[i], voltage, options.balance_hundredths, options.users),
        std::mt19937_64(options.seed * 1000003 + i), i % options.servers.size()}));
  stats_.devices = members_.size();
}

Fleet::Steady::duration Fleet::interval() const { return seconds(options_.interval); }

void Fleet::run() {
  started_ = Steady::now();
  for (auto& member : members_) asio::co_spawn(io_, keep_connected(*member), asio::detached);
  if (members_.size() > 1) asio::co_spawn(io_, print_summaries(), asio::detached);
  asio::signal_set signals(io_, SIGINT, SIGTERM);
  signals.async_wait([this](const asio::error_code& error, int) {
    if (!error) stop();
  });
  asio::steady_timer end(io_);
  if (options_.duration > 0) {
    end.expires_after(seconds(options_.duration));
    end.async_wait([this](const asio::error_code& error) {
      if (!error) stop();
    });
  }
  io_.run();
  const auto window = std::chrono::duration<double>(Steady::now() - window_started_).count();
  output_.final_summary(stats_, window_start_, window, pulse_latency_us_);
}

void Fleet::stop() { io_.stop(); }

// The measured window starts when every device is online for the first time; what came before (the fleet
// connecting) is reported on its own.
void Fleet::mark_online() {
  if (++stats_.online < stats_.devices || window_open_) return;
  window_open_ = true;
  window_started_ = Steady::now();
  output_.all_online(stats_.devices, std::chrono::duration<double>(window_started_ - started_).count(),
                     pulse_latency_us_);
  pulse_latency_us_.clear();
  window_start_ = stats_;
}

// After a link that the service answered, a device waits --reconnect (with jitter) and connects again; while links
// fail before any answer (no service there, or one that does not know the device) the wait doubles, up to 5 s or
// --reconnect if longer, so that such a device does not spin. Each new attempt goes to the next address.
asio::awaitable<void> Fleet::keep_connected(Member& member) {
  // A fleet's devices start at random moments within one interval, so their LifePulses are spread over it as
  // a real fleet's are (starting them all at once would make every round one burst). --together asks for that
  // burst: a fleet coming back after an outage.
  if (members_.size() > 1 && options_.interval > 0 && !options_.together)
    co_await sleep_until(Steady::now() +
                         seconds(std::uniform_real_distribution<double>(0, options_.interval)(member.rng)));
  const auto first_backoff = seconds(options_.reconnect);
  const auto last_backoff = std::max<Steady::duration>(first_backoff, longest_backoff);
  auto backoff = first_backoff;
  for (;;) {
    if (co_await link(member)) backoff = first_backoff;
    move_on(member);
    const double jitter = std::uniform_real_distribution<double>(1.0, 1.5)(member.rng);
    co_await sleep_until(Steady::now() + duration_cast<Steady::duration>(backoff * jitter));
    backoff = std::min<Steady::duration>(backoff * 2, last_backoff);
  }
}

// One link to the member's current address, from the connection to its end; true when the service answered on it.
asio::awaitable<bool> Fleet::link(Member& member) {
  const ServerAddress& server = options_.servers[member.server];
  const std::string& imei = member.device.imei();
  tcp::socket socket(co_await asio::this_coro::executor);
  bool answered = false;
  try {
    tcp::resolver resolver(socket.get_executor());
    const auto endpoints =
        co_await resolver.async_resolve(server.host, std::to_string(server.port), asio::use_awaitable);
    co_await asio::async_connect(socket, endpoints, asio::use_awaitable);
    if (member.links++ > 0) ++stats_.reconnects;
    output_.event(imei, "connected");
    co_await session(member, socket, answered);
  } catch (const std::exception& error) {
    output_.event(imei, fmt::format("link lost: {}", error.what()));
  }
  if (answered) {
    --stats_.online;
    ++stats_.disconnects;
  }
  co_return answered;
}

// The next attempt goes to the next address, round the list.
void Fleet::move_on(Member& member) {
  if (options_.servers.size() < 2) return;
  member.server = (member.server + 1) % options_.servers.size();
  output_.event(member.device.imei(), "moving to " + to_string(options_.servers[member.server]));
}

// Sends one frame and waits for the one reply the service gives to it; a silent service gets the link closed.
asio::awaitable<Bytes> Fleet::exchange(Member& member, tcp::socket& socket, const Bytes& frame, bool pulse) {
  const auto sent = Steady::now();
  output_.frame(member.device.imei(), "->", frame);
  co_await asio::async_write(socket, asio::buffer(frame), asio::use_awaitable);
  ++stats_.frames_sent;
  asio::steady_timer watchdog(socket.get_executor(), reply_timeout);
  watchdog.async_wait([&socket](const asio::error_code& error) {
    if (!error) socket.close();
  });
  Bytes body = co_await read_frame(socket);
  ++stats_.replies;
  if (pulse) {
    ++stats_.pulse_replies;
    pulse_latency_us_.push_back(
        static_cast<std::uint32_t>(duration_cast<std::chrono::microseconds>(Steady::now() - sent).count()));
  }
  output_.frame(member.device.imei(), "<-", body);
  switch (classify(body)) {
    case ReplyKind::error: ++stats_.error_replies; break;
    case ReplyKind::push: ++stats_.pushes; break;
    case ReplyKind::command: ++stats_.commands; break;
    case ReplyKind::ok: break;
  }
  co_return body;
}

// One link: a LifePulse at once and then at every interval, random events between, answers as they are due; a link
// the service closes between them ends at once, not at the next frame.
asio::awaitable<void> Fleet::session(Member& member, tcp::socket& socket, bool& answered) {
  SimDevice& device = member.device;
  std::deque<std::pair<Bytes, bool>> pending;  // frame, is a LifePulse
  const double events_per_second = options_.events_per_minute / 60.0;
  std::exponential_distribution<double> event_gap(events_per_second > 0 ? events_per_second : 1.0);
  const auto now = Steady::now();
  auto next_pulse = now;
  auto next_event = events_per_second > 0 ? now + seconds(event_gap(member.rng)) : Steady::time_point::max();
  for (;;) {
    if (pending.empty()) {
      if (const auto due = std::min(next_pulse, next_event); due > Steady::now()) co_await idle_until(socket, due);
      if (next_event <= next_pulse) {
        pending.emplace_back(device.access_event(member.rng, std::chrono::system_clock::now()), false);
        next_event += seconds(event_gap(member.rng));
      } else {
        pending.emplace_back(device.life_pulse(), true);
        next_pulse = std::max(next_pulse + interval(), Steady::now());
      }
    }
    const auto [frame, pulse] = std::move(pending.front());
    pending.pop_front();
    const Bytes reply = co_await exchange(member, socket, frame, pulse);
    if (!answered) {
      answered = true;
      mark_online();
    }
    Reaction reaction = device.on_reply(reply, std::chrono::system_clock::now());
    output_.event(device.imei(), reaction.report);
    for (auto& answer : reaction.frames) pending.emplace_back(std::move(answer), false);
  }
}

asio::awaitable<void> Fleet::print_summaries() {
  auto next = Steady::now();
  Stats previous = stats_;
  for (;;) {
    next += summary_period;
    co_await sleep_until(next);
    output_.summary(stats_, previous, std::chrono::duration<double>(summary_period).count());
    previous = stats_;
  }
}

}  // namespace kestrin::devsim
