// Runs a Server on a background thread for tests that drive real sockets.
#include "support/TestService.hpp"

#include <future>
#include <stdexcept>
#include <utility>

#include "common/Locations.hpp"

namespace kestrin::testing {

// Builds a Server from the options, runs its main() on a thread of its own and blocks the
// constructor on a promise until the port is bound. A failure before that point travels through
// the same promise and is thrown from the constructor. Afterwards the tests reach the running
// service through its database and the shared state, until stop() ends main() and joins the
// thread.
TestService::TestService() : TestService(Options{}) {}

TestService::TestService(Options options) : database_(std::move(options.database)) {
  if (database_.file.empty() && !database_.is_postgresql()) {
    own_database_.emplace(test_engine(), "test-service");
    database_ = own_database_->setting();
  }
  ServerOptions server_options;
  server_options.host = "127.0.0.1";
  // Port 0 lets the system choose a free one; on_serving delivers the number.
  server_options.port = "0";
  server_options.start_admin_channel = false;
  server_options.handle_signals = false;
  server_options.database = database_;
  server_options.receive_limit = options.receive_limit;
  server_options.first_frame_limit = options.first_frame_limit;
  server_options.replace_pause = options.replace_pause;
  server_options.admission = {options.admission_limit, options.admission_grace};
  server_options.now = std::move(options.now);
  server_options.gateway = std::move(options.gateway);
  server_options.lease_interval = options.lease_interval;
  server_options.pulse_interval = options.pulse_interval;
  auto port = serving_.get_future();
  server_options.on_serving = [this](unsigned short bound) {
    // Set before the promise is fulfilled, so that the thread's later branches do not set it a
    // second time, which would throw.
    served_ = true;
    serving_.set_value(bound);
  };
  server_ = std::make_unique<Server>(std::move(server_options), state_);
  thread_ = std::thread([this] {
    try {
      exit_status_ = server_->main();
    } catch (...) {
      exit_status_ = 1;
      if (!served_) serving_.set_exception(std::current_exception());
      return;
    }
    // main() can also return without having served; without this the constructor would wait
    // forever.
    if (!served_) serving_.set_exception(std::make_exception_ptr(std::runtime_error("the service did not start")));
  });
  try {
    port_ = port.get();
  } catch (...) {
    // Destroying a joinable std::thread terminates the process, and the destructor does not run
    // when the constructor throws.
    thread_.join();
    throw;
  }
}

TestService::~TestService() {
  stop();
  server_.reset();
}

Database& TestService::db() { return *server_->database(); }

void TestService::register_device(const std::string& imei, const std::string& name) {
  db().execute("INSERT INTO devices (IMEI, name) VALUES (?, ?)", {imei, name});
  std::filesystem::remove(event_log_path(imei));
  std::filesystem::remove(locations().PROGRAM_DATA_DIR / ("~sync_" + imei + ".txt"));
}

void TestService::stop() {
  // After the first join the thread is no longer joinable, so a repeated call, the destructor's
  // included, returns here.
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
}

void TestService::request_stop() { server_->stop(); }

int TestService::exit_status() { return exit_status_; }

}  // namespace kestrin::testing
