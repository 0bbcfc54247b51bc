// The scripted admin channel service of the console's tests.
#include "FakeAdminService.hpp"

#include <chrono>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/connect.hpp>

#include "common/ipc/Authentication.hpp"
#include "common/utils/passwd.hpp"

namespace kestrin::console::testing {
namespace {

using asio::ip::tcp;
using json = nlohmann::json;
constexpr auto kLimit = std::chrono::seconds(30);

}  // namespace

FakeAdminService::FakeAdminService(const std::string& password, Handler handler, bool followsChanges)
    : handler_(std::move(handler)),
      followsChanges_(followsChanges),
      key_(account_channel_key(kAdminAccount, password)),
      acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
  port_ = acceptor_.local_endpoint().port();
  acceptor_thread_ = std::thread([this] { acceptLoop(); });
}

// The acceptor is woken by one last connection of its own.
FakeAdminService::~FakeAdminService() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  asio::io_context waker;
  tcp::socket socket(waker);
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_));
  acceptor_thread_.join();
  for (std::thread& connection : connections_) connection.join();
}

void FakeAdminService::acceptLoop() {
  for (;;) {
    tcp::socket socket = acceptor_.accept();
    const std::lock_guard lock(mutex_);
    if (closing_) return;
    connections_.emplace_back([this, descriptor = socket.release()] { serve(descriptor); });
  }
}

// One exchange on a connection of its own; a client that goes away is no failure of the service.
void FakeAdminService::serve(int descriptor) {
  asio::io_context io;
  tcp::socket socket(io, tcp::v4(), descriptor);
  asio::co_spawn(io, exchange(socket), asio::detached);
  try {
    io.run();
  } catch (...) {
  }
}

asio::awaitable<void> FakeAdminService::exchange(tcp::socket& socket) {
  std::vector<Bytes> keys(1, key_);  // no braced list: a coroutine's frame cannot hold its array with this compiler
  co_await ipc::authenticate_client(socket, std::move(keys), kLimit);
  const json request = co_await ipc::read_frame(socket, kLimit);
  co_await ipc::write_frame(socket, answer(request), kLimit);
}

json FakeAdminService::answer(const json& request) {
  {
    const std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  if (followsChanges_ && request.value("path", "") == "changes") return nextChanges();
  return handler_(request);
}

// While the test gives nothing, the poll is held; a closing service answers it with no change.
json FakeAdminService::nextChanges() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return closing_ || !changes_.empty(); });
  if (changes_.empty()) return {{"cursor", "closing"}};
  json next = std::move(changes_.front());
  changes_.pop_front();
  return next;
}

void FakeAdminService::giveChanges(json answer) {
  {
    const std::lock_guard lock(mutex_);
    changes_.push_back(std::move(answer));
  }
  changed_.notify_all();
}

std::vector<json> FakeAdminService::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

int FakeAdminService::count(const std::string& path) const {
  const std::lock_guard lock(mutex_);
  int found = 0;
  for (const json& request : requests_) found += request.value("path", "") == path ? 1 : 0;
  return found;
}

}  // namespace kestrin::console::testing
