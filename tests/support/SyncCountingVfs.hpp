// A SQLite VFS for tests that passes everything to the default one and counts the flushes of write-ahead logs,
// so that tests can see when commits reach the disk.
#pragma once
#include <cstdint>

namespace kestrin::testing {

// Installs the counting VFS as the process's default (once; later calls do nothing).
void install_sync_counting_vfs();
// Flushes (xSync) of "-wal" files since the process started.
std::int64_t wal_syncs();

}  // namespace kestrin::testing
