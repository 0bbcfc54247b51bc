// StatusBatch: the first update of a turn opens a group and posts its commit behind the handlers already queued,
// so every connection served in that turn joins it; a lone device waits for nothing but its own commit.
#include "server/db/StatusBatch.hpp"

#include <exception>
#include <utility>
#include <vector>

namespace kestrin {

struct StatusBatch::Group {
  explicit Group(const asio::any_io_executor& executor) : committed(executor, asio::steady_timer::time_point::max()) {}

  std::vector<DbParams> rows;
  // Never expires: every connection of the group waits on it, and the commit task cancels it once it is over.
  asio::steady_timer committed;
  std::exception_ptr failure;
};

StatusBatch::StatusBatch(asio::any_io_executor executor, Database& db)
    : executor_(std::move(executor)), db_(db) {}

asio::awaitable<void> StatusBatch::store(DbParams status) {
  if (!open_) {
    open_ = std::make_shared<Group>(executor_);
    asio::post(executor_, [this] { commit(*std::exchange(open_, nullptr)); });
  }
  const std::shared_ptr<Group> group = open_;
  group->rows.push_back(std::move(status));
  std::error_code cancelled;
  co_await group->committed.async_wait(asio::redirect_error(asio::use_awaitable, cancelled));
  if (group->failure) std::rethrow_exception(group->failure);
}

// One row is one statement, as a LifePulse on its own has always been; more rows are one transaction.
void StatusBatch::commit(Group& group) {
  try {
    if (group.rows.size() == 1) db_.execute(kStatusUpdate, group.rows.front());
    else db_.executemany(kStatusUpdate, group.rows);
  } catch (...) {
    group.failure = std::current_exception();
  }
  group.committed.cancel();
}

}  // namespace kestrin
