// A SQLite VFS that wraps the default one: every call goes through, xSync on a "-wal" file is counted, and an
// injected fault fails writes and flushes.
#include "support/SyncCountingVfs.hpp"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace kestrin::testing {
namespace {

// Registers a copy of the default VFS whose xOpen wraps each file the default one opens. SQLite
// then calls the table of x_ functions, which find the default's own file object behind the
// wrapper and hand the call on. Two process-wide atomics are all the state shared with the tests:
// the flush count, and the fault code that x_write and x_sync look at first. Install the VFS
// before opening a database that is to be counted, since files opened earlier stay unwrapped.
std::atomic<std::int64_t> syncs{0};
std::atomic<int> write_fault{SQLITE_OK};
sqlite3_vfs* real_vfs = nullptr;

// Our file: the methods table we hand out, then the default VFS's own file object.
struct CountingFile {
  // Must stay the first member: SQLite holds only a sqlite3_file pointer, and of() casts it back
  // to the whole wrapper.
  sqlite3_file base;
  bool is_wal;
  // The default VFS's object starts right behind this struct, in the space that szOsFile reserves
  // at installation.
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

CountingFile* of(sqlite3_file* file) { return reinterpret_cast<CountingFile*>(file); }

int x_close(sqlite3_file* f) { return of(f)->real()->pMethods->xClose(of(f)->real()); }
int x_read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
  return of(f)->real()->pMethods->xRead(of(f)->real(), data, amount, offset);
}
int x_write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  if (const int fault = write_fault.load(); fault != SQLITE_OK) return fault;
  return of(f)->real()->pMethods->xWrite(of(f)->real(), data, amount, offset);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) { return of(f)->real()->pMethods->xTruncate(of(f)->real(), size); }
int x_sync(sqlite3_file* f, int flags) {
  // SQLITE_FULL describes a write, so a flush reports SQLITE_IOERR_FSYNC instead; other codes pass
  // unchanged. A flush failed here is not counted.
  if (const int fault = write_fault.load(); fault != SQLITE_OK) return fault == SQLITE_FULL ? SQLITE_IOERR_FSYNC : fault;
  if (of(f)->is_wal) ++syncs;
  return of(f)->real()->pMethods->xSync(of(f)->real(), flags);
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) { return of(f)->real()->pMethods->xFileSize(of(f)->real(), size); }
int x_lock(sqlite3_file* f, int lock) { return of(f)->real()->pMethods->xLock(of(f)->real(), lock); }
int x_unlock(sqlite3_file* f, int lock) { return of(f)->real()->pMethods->xUnlock(of(f)->real(), lock); }
int x_check_reserved(sqlite3_file* f, int* out) {
  return of(f)->real()->pMethods->xCheckReservedLock(of(f)->real(), out);
}
int x_file_control(sqlite3_file* f, int op, void* arg) {
  return of(f)->real()->pMethods->xFileControl(of(f)->real(), op, arg);
}
int x_sector_size(sqlite3_file* f) { return of(f)->real()->pMethods->xSectorSize(of(f)->real()); }
int x_device_characteristics(sqlite3_file* f) {
  return of(f)->real()->pMethods->xDeviceCharacteristics(of(f)->real());
}
int x_shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  return of(f)->real()->pMethods->xShmMap(of(f)->real(), page, size, extend, out);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return of(f)->real()->pMethods->xShmLock(of(f)->real(), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f) { of(f)->real()->pMethods->xShmBarrier(of(f)->real()); }
int x_shm_unmap(sqlite3_file* f, int remove) { return of(f)->real()->pMethods->xShmUnmap(of(f)->real(), remove); }
int x_fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  return of(f)->real()->pMethods->xFetch(of(f)->real(), offset, amount, out);
}
int x_unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
  return of(f)->real()->pMethods->xUnfetch(of(f)->real(), offset, page);
}

// Filled by position, so the order must be that of sqlite3_io_methods; the leading 3 is the
// interface version that includes xFetch and xUnfetch.
const sqlite3_io_methods counting_methods = {
    3,       x_close,      x_read,       x_write,       x_truncate, x_sync,    x_file_size,
    x_lock,  x_unlock,     x_check_reserved, x_file_control, x_sector_size, x_device_characteristics,
    x_shm_map, x_shm_lock, x_shm_barrier, x_shm_unmap,  x_fetch,    x_unfetch,
};

// SQLite passes a null name for temporary files, which counts as no match. For "app.db-wal", 10
// characters long, the comparison starts at index 6.
bool ends_with_wal(const char* name) {
  const std::size_t length = name != nullptr ? std::strlen(name) : 0;
  return length >= 4 && std::strcmp(name + length - 4, "-wal") == 0;
}

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  CountingFile* counting = of(file);
  // SQLite calls xClose on a file whose pMethods is set, even after a failed open, so the table
  // goes in only once the default's open has succeeded.
  counting->base.pMethods = nullptr;
  const int rc = real_vfs->xOpen(real_vfs, name, counting->real(), flags, out_flags);
  if (rc == SQLITE_OK && counting->real()->pMethods != nullptr) {
    counting->is_wal = ends_with_wal(name);
    counting->base.pMethods = &counting_methods;
  }
  return rc;
}

sqlite3_vfs counting_vfs;

}  // namespace

void install_sync_counting_vfs() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Looked up before the registration below; afterwards the default would be this VFS and x_open
    // would call itself.
    real_vfs = sqlite3_vfs_find(nullptr);
    // The copy keeps the default's remaining functions, such as deleting files and checking that
    // they exist.
    counting_vfs = *real_vfs;
    counting_vfs.pNext = nullptr;
    counting_vfs.zName = "kestrin-sync-counting";
    counting_vfs.szOsFile = static_cast<int>(sizeof(CountingFile)) + real_vfs->szOsFile;
    counting_vfs.xOpen = x_open;
    sqlite3_vfs_register(&counting_vfs, 1);
  });
}

std::int64_t wal_syncs() { return syncs.load(); }

// One value serves the whole process: a second fault replaces the first, and whichever ends first
// clears it.
WriteFault::WriteFault(int code) { write_fault = code; }

WriteFault::~WriteFault() { write_fault = SQLITE_OK; }

}  // namespace kestrin::testing
