// AdvisoryLocks: the session-level PostgreSQL advisory locks a gateway holds on a connection of their own (its
// presence in the fleet, and the fleet-wide duties lease), which the server gives up when the session ends.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/db/Database.hpp"
#include "server/fleet/PgSession.hpp"

namespace kestrin::fleet {

// Two-key advisory lock names, as pg_try_advisory_lock(int, int) takes them.
struct LockKey {
  std::int32_t space;
  std::int32_t id;

  bool operator==(const LockKey&) const = default;
};

// Used from one thread (the device loop's), so it takes no lock of its own. Each call is one short blocking round
// trip to the server.
class AdvisoryLocks {
 public:
  // Connects (throws DatabaseError with libpq's message, never the connection string).
  explicit AdvisoryLocks(std::string conninfo);
  ~AdvisoryLocks();
  AdvisoryLocks(const AdvisoryLocks&) = delete;
  AdvisoryLocks& operator=(const AdvisoryLocks&) = delete;

  // Takes the lock unless another session holds it; true when this connection holds it now (also when it already
  // did: it is then not taken twice, so one unlock gives it back). Throws DatabaseError when the connection fails
  // (the next check() reconnects).
  bool try_lock(LockKey key);
  // Gives it back; nothing when not held. It is forgotten even when the statement fails (DatabaseError): a session
  // that lost its connection lost its locks with it.
  void unlock(LockKey key);
  // Checks the connection and that it still holds every lock it took: when the connection was lost (the server
  // restarted, or the session was terminated), it reconnects, forgets the locks it held and returns false; true
  // when all is as it was. Never throws for a lost connection: a reconnection that fails returns false and is tried
  // again at the next call.
  bool check();
  // Whether this connection holds the key (as last known).
  bool holds(LockKey key) const;
  // The server process of the session, whose ending gives back its locks (0 while it has no connection).
  int backend_pid() const;

  // The lock key of a name, the same on every gateway and every version: the 32-bit FNV-1a hash of its UTF-8 bytes
  // (PostgreSQL's hashtext() may change between major versions) as `id`, with the given space.
  static LockKey key_of(std::int32_t space, std::string_view name);

 private:
  bool reconnected();

  PgHandle conn_;
  std::vector<LockKey> held_;
};

// Whether any session holds the lock in `db`'s database (reads pg_locks through `db`).
bool lock_held(Database& db, LockKey key);

}  // namespace kestrin::fleet
