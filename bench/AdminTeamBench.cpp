// The admin channel serving a team, end to end: the real service (started as the end-to-end tests start it) with a
// fleet of kestrin-devsim devices each sending a LifePulse every 10 s, and
//   1. how long a following console waits for a device's link closing, a low-balance alert and a command's result;
//   2. the service's CPU time with 64 clients following `changes`, against the same window without them;
//   3. 20 clients sending 15 requests each at once, `changes` and `devices` by turns, as a console polls.
// Usage: AdminTeamBench [DEVICES 10000] [SAMPLES 10] [WINDOW_SECONDS 30]. Prints one line per figure, each with the
// 1-minute load average when it was taken.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/ipc/Client.hpp"
#include "common/ipc/Errors.hpp"
#include "common/utils/passwd.hpp"
#include "support/E2eService.hpp"

namespace {

using namespace kestrin;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using e2e::E2eProcess;
using e2e::E2eService;

constexpr std::int64_t kBaseImei = 350000000000001;
constexpr int kFollowers = 64;
constexpr int kBurstClients = 20;
constexpr int kBurstRequests = 15;

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

std::string load1() {
  std::ifstream file("/proc/loadavg");
  std::string first;
  file >> first;
  return first;
}

// utime + stime of the process, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream file(fmt::format("/proc/{}/stat", pid));
  const std::string stat((std::istreambuf_iterator<char>(file)), {});
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i < 14; ++i) fields >> field;  // fields 3 (the state) to 13; then 14 and 15
  double user = 0, system = 0;
  fields >> user >> system;
  return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string percentiles(std::vector<double> ms) {
  if (ms.empty()) return "samples 0";
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double share) { return ms[static_cast<std::size_t>(share * static_cast<double>(ms.size() - 1))]; };
  return fmt::format("samples {} p50_ms {:.1f} p99_ms {:.1f} max_ms {:.1f}", ms.size(), at(0.5), at(0.99), ms.back());
}

// Where the admin channel is and the key of its password, derived once.
struct Channel {
  unsigned short port;
  Bytes key;
};

Channel channel_of(const E2eService& service) {
  const auto env = service.admin_env();
  return {static_cast<unsigned short>(std::stoi(env.at("KESTRIN_ADMIN_PORT"))),
          hash_password_ipc(env.at("KESTRIN_PASSWORD"))};
}

// A client following `changes` as the console does (its own id, the default wait, asking again at once), on a
// thread of its own; each answer goes to `seen` with the time it arrived.
class Follower {
 public:
  using Seen = std::function<void(const json& answer, Clock::time_point arrived)>;

  Follower(const Channel& channel, std::string client, Seen seen = {})
      : thread_([this, channel, client = std::move(client), seen = std::move(seen)] { follow(channel, client, seen); }) {}
  ~Follower() {
    interrupt_.fire();
    thread_.join();
  }

  std::int64_t answers() const { return answers_; }
  std::int64_t failures() const { return failures_; }

 private:
  void follow(const Channel& channel, const std::string& client, const Seen& seen) {
    json request{{"path", "changes"}, {"client", client}};
    for (;;) {
      try {
        const json answer = ipc::request(channel.port, channel.key, request, ipc::kClientTimeLimit, interrupt_);
        ++answers_;
        if (seen) seen(answer, Clock::now());
        request["cursor"] = answer["cursor"];
      } catch (const ipc::Interrupted&) {
        return;
      } catch (const ipc::ChannelError&) {
        ++failures_;
      }
    }
  }

  ipc::Interrupt interrupt_;
  std::atomic<std::int64_t> answers_ = 0, failures_ = 0;
  std::thread thread_;
};

// The first time a following console saw each thing about the probe devices: "online", "offline" (after online),
// "alert" (an open low-balance alert) and "result" (the balance command's result), each by IMEI.
class Sightings {
 public:
  void note(const json& answer, Clock::time_point arrived) {
    const std::lock_guard lock(mutex_);
    for (const auto& row : answer.value("devices", json::array())) {
      const std::string imei = row[1];
      if (row[3] == 1) first("online", imei, arrived);
      else if (seen_.contains("online " + imei)) first("offline", imei, arrived);
    }
    for (const auto& row : answer.value("deviceList", json::array())) {
      if (row[3] == 1) first("online", row[1], arrived);
    }
    for (const auto& alert : answer.value("alerts", json::array())) {
      if (alert[3] == "low_balance") first("alert", alert[1], arrived);
    }
    for (const auto& message : answer.value("messages", json::array())) {
      const std::string text = message.value("text", "");
      if (const auto at = text.find("Баланс пристрою "); at != std::string::npos) {
        first("result", text.substr(at + std::string_view("Баланс пристрою ").size(), 15), arrived);
      }
    }
    changed_.notify_all();
  }

  // When the follower first saw `what` of the device; nullopt when it did not within the time.
  std::optional<Clock::time_point> wait(const std::string& what, const std::string& imei,
                                        std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    const std::string key = what + " " + imei;
    changed_.wait_for(lock, limit, [&] { return seen_.contains(key); });
    const auto found = seen_.find(key);
    return found == seen_.end() ? std::nullopt : std::optional(found->second);
  }

 private:
  void first(const std::string& what, const std::string& imei, Clock::time_point arrived) {
    seen_.emplace(what + " " + imei, arrived);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Clock::time_point> seen_;
};

// The output of a simulator run with -v, read as it grows: each line is timed when it is read (every millisecond).
class OutputLines {
 public:
  explicit OutputLines(std::filesystem::path path) : path_(std::move(path)) {}

  // Reads on to the next line holding `text`; the time it was read, or nullopt past the limit.
  std::optional<Clock::time_point> until(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = Clock::now() + limit;
    std::string piece;
    while (Clock::now() < end) {
      if (!file_.is_open()) file_.open(path_);
      if (std::getline(file_, piece)) {
        pending_ += piece;
        if (!file_.eof()) {
          const bool found = pending_.find(text) != std::string::npos;
          pending_.clear();
          if (found) return Clock::now();
          continue;
        }
      }
      file_.clear();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
  }

 private:
  std::filesystem::path path_;
  std::ifstream file_;
  std::string pending_;  // the start of a line not yet ended
};

std::vector<std::string> devsim_args(unsigned short port, const std::vector<std::string>& more) {
  std::vector<std::string> args{"--port", std::to_string(port)};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

template <typename T>
T found(std::optional<T> value, const std::string& what) {
  if (!value) throw std::runtime_error(what + " did not come within the time limit");
  return *value;
}

// One probe device on a simulator of its own: online, asked for its balance (below the alert threshold), then
// killed. Adds to `latencies` the milliseconds from its balance report (the simulator's line of the frame it sent
// after the command) to the follower's answer holding the command's result and the one holding the alert, and from
// the kill (the link closing) to the answer showing the device offline.
void probe_once(E2eService& service, Sightings& sightings, const std::string& imei,
                std::map<std::string, std::vector<double>>& latencies) {
  const auto output = service.folder() / fmt::format("probe-{}.out", imei);
  E2eProcess probe(e2e::bin_dir() / "kestrin-devsim",
                   devsim_args(service.device_port(), {"-v", "--imei", imei, "--interval", "2", "--balance", "12.50"}),
                   {}, output);
  found(sightings.wait("online", imei), imei + " online");
  service.request({{"path", "devices/" + imei + "/send_command"}, {"command", "09"}});
  OutputLines lines(output);
  found(lines.until(imei + " <- 09"), "the balance command");
  const auto reported = found(lines.until(imei + " -> "), "the balance report");
  latencies["result"].push_back(ms_between(reported, found(sightings.wait("result", imei), "the result")));
  latencies["alert"].push_back(ms_between(reported, found(sightings.wait("alert", imei), "the alert")));
  const auto killed = Clock::now();
  probe.kill();
  latencies["offline"].push_back(ms_between(killed, found(sightings.wait("offline", imei), "the offline row")));
}

void measure_latency(E2eService& service, const Channel& channel, std::int64_t first_probe, int samples) {
  Sightings sightings;
  std::map<std::string, std::vector<double>> latencies;
  {
    const Follower follower(channel, "bench-latency",
                            [&sightings](const json& answer, Clock::time_point arrived) { sightings.note(answer, arrived); });
    for (int i = 0; i < samples; ++i) probe_once(service, sightings, std::to_string(first_probe + i), latencies);
  }
  for (const auto& [what, ms] : latencies) {
    std::printf("latency %s: %s load %s\n", what.c_str(), percentiles(ms).c_str(), load1().c_str());
  }
}

// The service's share of one core over the window, in percent.
double busy_percent(pid_t pid, std::chrono::seconds window) {
  const double before = cpu_seconds(pid);
  std::this_thread::sleep_for(window);
  return 100.0 * (cpu_seconds(pid) - before) / static_cast<double>(window.count());
}

void measure_followers_cpu(E2eService& service, const Channel& channel, std::chrono::seconds window) {
  const double quiet_before = busy_percent(service.pid(), window);
  const std::string quiet_load = load1();
  double following = 0;
  std::int64_t answers = 0, failures = 0;
  {
    std::vector<std::unique_ptr<Follower>> followers;
    for (int i = 0; i < kFollowers; ++i) followers.push_back(std::make_unique<Follower>(channel, fmt::format("bench-{}", i)));
    std::this_thread::sleep_for(std::chrono::seconds(5));  // past every follower's first answer, the whole state
    const auto counted = [&] {
      std::int64_t sum = 0;
      for (const auto& follower : followers) sum += follower->answers();
      return sum;
    };
    const std::int64_t answered_before = counted();
    following = busy_percent(service.pid(), window);
    answers = counted() - answered_before;
    for (const auto& follower : followers) failures += follower->failures();
  }
  const std::string following_load = load1();
  const double quiet_after = busy_percent(service.pid(), window);
  const double quiet = (quiet_before + quiet_after) / 2;
  std::printf("cpu: window_s %lld quiet_pct %.1f (%.1f, %.1f; load %s) followers %d following_pct %.1f "
              "(load %s) cost_pct %.1f answers_per_s %.1f failures %lld\n",
              static_cast<long long>(window.count()), quiet, quiet_before, quiet_after, quiet_load.c_str(), kFollowers,
              following, following_load.c_str(), following - quiet,
              static_cast<double>(answers) / static_cast<double>(window.count()), static_cast<long long>(failures));
}

// One client of the burst: `changes` (the whole state first, then from its cursor) and `devices` by turns, each
// request timed from its sending to its answer.
std::vector<double> burst_client(const Channel& channel, const std::string& client, std::latch& start,
                                 std::atomic<int>& failed) {
  std::vector<double> ms;
  json changes{{"path", "changes"}, {"client", client}};
  const json devices{{"path", "devices"}, {"client", client}};
  start.arrive_and_wait();
  for (int i = 0; i < kBurstRequests; ++i) {
    const auto sent = Clock::now();
    try {
      const json answer = ipc::request(channel.port, channel.key, i % 2 == 0 ? changes : devices);
      ms.push_back(ms_between(sent, Clock::now()));
      if (i % 2 == 0) changes["cursor"] = answer.at("cursor");
    } catch (const std::exception& error) {
      ++failed;
      std::fprintf(stderr, "%s: %s\n", client.c_str(), error.what());
    }
  }
  return ms;
}

void measure_burst(const Channel& channel) {
  std::latch start(kBurstClients);
  std::atomic<int> failed = 0;
  std::vector<std::vector<double>> each(kBurstClients);
  {
    std::vector<std::jthread> clients;
    for (int i = 0; i < kBurstClients; ++i) {
      clients.emplace_back([&, i] { each[i] = burst_client(channel, fmt::format("burst-{}", i), start, failed); });
    }
  }
  std::vector<double> all;
  for (const auto& ms : each) all.insert(all.end(), ms.begin(), ms.end());
  std::printf("burst: clients %d requests %d answered %zu failed %d %s load %s\n", kBurstClients,
              kBurstClients * kBurstRequests, all.size(), failed.load(), percentiles(all).c_str(), load1().c_str());
}

// Registers the fleet and the probes through the admin channel, starts the fleet's simulator and waits until every
// device has been answered once.
std::unique_ptr<E2eProcess> start_fleet(E2eService& service, std::int64_t devices, int probes) {
  const auto registered = e2e::run_to_end(
      e2e::bin_dir() / "kestrin-devsim",
      {"-q", "--register-only", "--count", std::to_string(devices + probes), "--base-imei", std::to_string(kBaseImei)},
      service.admin_env(), service.folder());
  if (registered.status != 0) throw std::runtime_error("registration failed: " + registered.out + registered.err);
  auto fleet = std::make_unique<E2eProcess>(
      e2e::bin_dir() / "kestrin-devsim",
      devsim_args(service.device_port(), {"-q", "--count", std::to_string(devices), "--base-imei",
                                          std::to_string(kBaseImei), "--interval", "10"}),
      std::map<std::string, std::string>{}, service.folder() / "fleet.out");
  if (!fleet->wait_for_output("all online:", std::chrono::seconds(120))) {
    throw std::runtime_error("the fleet did not come online:\n" + fleet->output());
  }
  return fleet;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::int64_t devices = argc > 1 ? std::stoll(argv[1]) : 10000;
    const int samples = argc > 2 ? std::stoi(argv[2]) : 10;
    const std::chrono::seconds window(argc > 3 ? std::stoi(argv[3]) : 30);
    E2eService service;
    const Channel channel = channel_of(service);
    const auto fleet = start_fleet(service, devices, samples);
    std::printf("fleet: devices %lld, a LifePulse every 10 s each; load %s\n", static_cast<long long>(devices),
                load1().c_str());
    std::fflush(stdout);
    measure_latency(service, channel, kBaseImei + devices, samples);
    std::fflush(stdout);
    measure_followers_cpu(service, channel, window);
    std::fflush(stdout);
    measure_burst(channel);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "AdminTeamBench: %s\n", error.what());
    return 1;
  }
  return 0;
}
