// What a login to the admin channel costs with 1 and with 20 enabled accounts: the service reads the accounts'
// keys and tries each against the client's proof. Measured end to end on loopback (connect, handshake, one
// `whoami` request and its answer) against a real listener, logging in as the newest account; and the service's
// own part alone: reading the keys and checking one proof against all of them.
#include <benchmark/benchmark.h>

#include <string>
#include <thread>

#include "FleetDatabase.hpp"
#include "common/ipc/Client.hpp"
#include "common/ipc/Handshake.hpp"
#include "common/utils/passwd.hpp"
#include "server/admin/Accounts.hpp"
#include "server/admin/AdminKey.hpp"
#include "server/admin/AdminListener.hpp"
#include "server/host/ServiceState.hpp"

namespace {

using namespace kestrin;

constexpr const char* kPassword = "bench password";

// The database with "admin" and `count - 1` dispatchers, made once per count; the name of the newest account.
struct Accounts {
  Database* db = nullptr;
  std::string newest;
};

Accounts accounts_database(std::int64_t count) {
  static std::map<std::int64_t, std::unique_ptr<Database>> databases;
  auto& db = databases[count];
  const std::string newest = count == 1 ? "admin" : "dispatcher-" + std::to_string(count - 1);
  if (!db) {
    db = open_db(bench::bench_folder() / ("accounts-" + std::to_string(count) + ".sqlite"));
    for (std::int64_t i = 1; i < count; ++i) {
      const std::string name = "dispatcher-" + std::to_string(i);
      admin::add_account(*db, {name, admin::Role::dispatcher, false}, account_channel_key(name, kPassword));
    }
  }
  return {db.get(), newest};
}

void BM_LoginRoundTrip(benchmark::State& state) {
  const Accounts accounts = accounts_database(state.range(0));
  const Bytes key = account_channel_key(accounts.newest, accounts.newest == "admin" ? "bench" : kPassword);
  ServiceState service;
  admin::AdminListener listener(admin::channel_key_at_start(*accounts.db), *accounts.db, service, 0);
  std::jthread serving([&listener](std::stop_token stop) { listener.run(stop); });
  for (auto _ : state) benchmark::DoNotOptimize(ipc::request(listener.port(), key, {{"path", "whoami"}}));
}

void BM_ServiceSideOfLogin(benchmark::State& state) {
  const Accounts accounts = accounts_database(state.range(0));
  const Bytes admin_key = admin::channel_key_at_start(*accounts.db);
  const Bytes key = account_channel_key(accounts.newest, accounts.newest == "admin" ? "bench" : kPassword);
  const ipc::Challenge ours = ipc::random_challenge();
  const ipc::Challenge theirs = ipc::random_challenge();
  const ipc::Proof proof = ipc::make_proof(key, ipc::Prover::client, ours, theirs);
  for (auto _ : state) {
    std::size_t matched = 0;
    for (const admin::LoginKey& login : admin::login_keys(*accounts.db, admin_key)) {
      matched += ipc::proof_matches(login.key, ipc::Prover::client, ours, theirs, proof) ? 1 : 0;
    }
    benchmark::DoNotOptimize(matched);
  }
}

BENCHMARK(BM_LoginRoundTrip)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ServiceSideOfLogin)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
