// StatusBatch: the LifePulse status updates (online flag, voltage, update time) that connections post during one
// turn of the event loop, committed together in one transaction by one task posted to the loop.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include <asio.hpp>

#include "server/db/Database.hpp"

namespace kestrin {

class StatusBatch {
 public:
  // The status update of one device row: voltage text, update time, row_id.
  static constexpr const char* kStatusUpdate =
      "UPDATE devices SET connection = 1, voltage = ?, update_time = ? WHERE row_id = ?";

  StatusBatch(asio::any_io_executor executor, Database& db);

  // Adds the update to this turn's group and returns once the group is committed; throws DatabaseError when its
  // commit failed (then nothing of the group is stored). The wait ends by the commit alone: a connection cancelled
  // meanwhile still sees its update committed before it goes on to its end-of-connection steps.
  asio::awaitable<void> store(DbParams status);

 private:
  struct Group;
  void commit(Group& group);

  asio::any_io_executor executor_;
  Database& db_;
  std::shared_ptr<Group> open_;  // the group of this turn, until its commit task takes it
};

}  // namespace kestrin
