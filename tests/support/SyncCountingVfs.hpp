// A SQLite VFS for tests that passes everything to the default one, counts the flushes of write-ahead logs (so
// that tests can see when commits reach the disk), and can make every write fail (an I/O error, a full disk).
#pragma once
#include <cstdint>

namespace kestrin::testing {

// Installs the counting VFS as the process's default (once; later calls do nothing).
void install_sync_counting_vfs();
// Flushes (xSync) of "-wal" files since the process started.
std::int64_t wal_syncs();

// While it lives, every write and flush of a database file fails with `code` (e.g. SQLITE_IOERR_WRITE,
// SQLITE_FULL); reads go on.
class WriteFault {
 public:
  explicit WriteFault(int code);
  ~WriteFault();
  WriteFault(const WriteFault&) = delete;
  WriteFault& operator=(const WriteFault&) = delete;
};

}  // namespace kestrin::testing
