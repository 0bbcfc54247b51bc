// An in-process service on 127.0.0.1 with an ephemeral device port and a database of its own (of the engine the
// tests run on), on a background thread.
#pragma once
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "server/host/Server.hpp"
#include "support/FreshDatabase.hpp"

namespace kestrin::testing {

class TestService {
 public:
  struct Options {
    std::chrono::milliseconds receive_limit{180000};
    TRAVIK::NowFn now = Clock::now;
    DatabaseSetting database;  // neither file nor connection: a fresh database of the test engine, gone at the end
    std::chrono::milliseconds replace_pause{100};
    std::size_t admission_limit = Admission::Limits{}.waiting;
    std::chrono::milliseconds admission_grace = Admission::Limits{}.grace;
    std::chrono::milliseconds first_frame_limit{20000};
    std::string gateway{};  // empty: "<host name>:<device port>"
    std::chrono::milliseconds lease_interval{10000};
    std::chrono::milliseconds pulse_interval{1000};
  };

  // Starts the service with a state of its own (empty queues) and waits until it serves.
  // The admin channel is not started (its tests have a fixture of their own).
  TestService();
  explicit TestService(Options options);
  ~TestService();  // stops like SIGTERM, joins; a fresh database it made goes too
  TestService(const TestService&) = delete;
  TestService& operator=(const TestService&) = delete;

  unsigned short device_port() const { return port_; }
  Database& db();
  // The queues, clients, journal and alerts the running service shares with its connections.
  ServiceState& state() { return state_; }
  const DatabaseSetting& database() const { return database_; }

  // A devices row and the device's users table; also removes a leftover event log and upload file of that IMEI.
  void register_device(const std::string& imei, const std::string& name = "");

  // The SIGTERM path (cancel every connection, end-of-connection steps, "Stopped"); idempotent.
  void stop();
  // Asks for that stop without waiting for it: safe on any thread, the service's own included.
  void request_stop();
  // The exit status of Server::main; call after stop().
  int exit_status();

 private:
  std::optional<FreshDatabase> own_database_;
  DatabaseSetting database_;
  ServiceState state_;
  std::unique_ptr<Server> server_;
  std::promise<unsigned short> serving_;
  bool served_ = false;  // touched on the service thread only
  std::thread thread_;
  unsigned short port_ = 0;
  int exit_status_ = -1;
};

}  // namespace kestrin::testing
