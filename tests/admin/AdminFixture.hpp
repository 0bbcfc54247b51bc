// A fresh database of the engine the tests run on, with the administrator row; a service state of its own, and
// helpers to ask the admin router and listener.
#pragma once
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/Locations.hpp"
#include "common/User.hpp"
#include "common/utils/passwd.hpp"
#include "server/device/CommandStore.hpp"
#include "support/FreshDatabase.hpp"
#include "support/StoredUsers.hpp"
#include "server/db/Schema.hpp"
#include "server/admin/Accounts.hpp"
#include "server/admin/AdminKey.hpp"
#include "server/admin/AdminListener.hpp"
#include "server/admin/AdminRequests.hpp"
#include "server/host/ServiceState.hpp"
#include "server/users/DeviceUserReports.hpp"
#include "support/TestUsers.hpp"

namespace kestrin::testing {

using json = nlohmann::json;

class AdminFixture : public ::testing::Test {
 protected:
  static constexpr const char* kPassword = "operator secret";

  void SetUp() override {
    setenv("KESTRIN_ADMIN_PASSWORD", kPassword, 1);
    db = open_db(database.setting());
    state.alerts.load(*db);
    key = hash_password_ipc(kPassword);
  }

  void TearDown() override {
    state.alerts.close();
    db.reset();
  }

  // A 15-digit IMEI no other test in this program uses (so its event log is its own).
  static std::string fresh_imei() {
    static std::atomic<long long> next{351000000000000LL + 1000LL * ::getpid() % 100000000LL};
    return std::to_string(next++);
  }

  // The request as the administrator "admin" sends it, or as `account`.
  json ask(const json& request, const admin::Account& account = kAdministrator) {
    return handler(request, *db, account, state);
  }

  static inline const admin::Account kAdministrator{"admin", admin::Role::administrator};

  // The channel key of an account's password, derived once per name and password in this program (PBKDF2 is slow).
  static Bytes key_of(const std::string& name, const std::string& password) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, std::string>, Bytes> keys;
    const std::lock_guard lock(mutex);
    auto& key = keys[{name, password}];
    if (key.empty()) key = account_channel_key(name, password);
    return key;
  }

  // An account stored directly, as an administrator's request stores it.
  void add_account(const std::string& name, admin::Role role, const std::string& password) {
    admin::add_account(*db, {name, role, false}, key_of(name, password));
  }

  // Registers the device through the router; returns the IMEI.
  std::string register_device(const std::string& imei = fresh_imei(), const std::string& name = "gate") {
    const json response = ask({{"path", "devices/" + imei + "/create"}, {"name", name}});
    EXPECT_TRUE(response.contains("deviceList")) << response.dump();
    return imei;
  }

  // The device uploads its list, holding no users, as it answers the read at its first connection.
  void read_list(const std::string& imei) { users::replace_with_upload(*db, imei, {}, "2026-01-01 00:00:00"); }

 public:
  // A user record as a request carries it.
  static json user(std::int64_t user_id, const std::string& phone, std::int64_t action = 1, std::int64_t status = 1) {
    return user_request(user_id, phone, action, status);
  }

 protected:
  static json with_path(json mapping, const std::string& path) {
    mapping["path"] = path;
    return mapping;
  }

  // Current rows of the device's users table as the router reports them (bypassing no cache: direct call).
  json users_of(const std::string& imei) { return ask({{"path", "devices/" + imei}}).at("users_" + imei); }

  FreshDatabase database{test_engine(), "admin-test"};
  std::unique_ptr<Database> db;
  ServiceState state;  // this test's own queues, clients, journal and alerts
  Bytes key;
};

// An AdminListener on an ephemeral port, served on a thread until the object goes away.
class RunningListener {
 public:
  RunningListener(Bytes key, Database& db, ServiceState& service,
                  ipc::Duration limit = admin::kConnectionTimeLimit, std::size_t frame_limit = ipc::kMaxFrameLength)
      : listener_(std::move(key), db, service, 0, limit, frame_limit),
        thread_([this](std::stop_token stop) { serve(stop); }) {}
  ~RunningListener() {
    thread_.request_stop();
    thread_.join();
    EXPECT_FALSE(failure_) << "listener failed";
  }
  unsigned short port() const { return listener_.port(); }

 private:
  void serve(std::stop_token stop) {
    try {
      listener_.run(stop);
    } catch (...) {
      failure_ = std::current_exception();
    }
  }
  admin::AdminListener listener_;
  std::exception_ptr failure_;
  std::jthread thread_;
};

}  // namespace kestrin::testing
