// PeopleIndex: which devices hold each phone or RFID code, across the whole fleet, kept in memory so that a search
// does not read every users table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/db/SQLiteConn.hpp"

namespace kestrin {

// A phone held by a device's users table.
struct PhoneHolder {
  std::string phone;
  std::string imei;
  bool operator==(const PhoneHolder&) const = default;
};

// Built from every users table at start; after that, every unit of work that may change a device's users table
// (a device frame, an admin request) ends with refresh() of that device. A refresh reads the table again only
// when its change count moved since the index last read it, so a frame that changed nothing costs no statement.
// Of two reads of one device, the one that began later wins: a read that saw the table before a change began
// before the refresh that follows the change. Both threads use the index: each call takes its own lock, never
// while holding the database's.
class PeopleIndex {
 public:
  // Forgets everything and reads every registered device's users table.
  void rebuild(SQLiteConnClass& db);
  // Builds the index unless it was built already.
  void ensure_built(SQLiteConnClass& db);
  // Reads the device's phones again when its users table changed since they were last read; a device that is no
  // longer registered is forgotten.
  void refresh(SQLiteConnClass& db, const std::string& imei);

  // Holders of exactly this phone, by IMEI.
  std::vector<PhoneHolder> find(std::string_view phone) const;
  // Holders of every phone that starts with `prefix`, by phone then IMEI; at most `limit`.
  std::vector<PhoneHolder> find_prefix(std::string_view prefix, std::size_t limit) const;

 private:
  // A device as last read; one that is no longer registered stays with no phones, so that a read made before
  // its deletion cannot bring its phones back.
  struct Device {
    std::uint64_t read = 0;     // the number of the read, in the order the reads began
    std::uint64_t read_at = 0;  // the users table's change count before the phones were read
    std::vector<std::string> phones;
  };

  void read_device(SQLiteConnClass& db, const std::string& imei);
  void store(const std::string& imei, const Device& read);

  mutable std::mutex mutex_;
  bool built_ = false;
  std::uint64_t reads_ = 0;          // reads begun
  std::uint64_t cleared_after_ = 0;  // reads begun when the index was last cleared
  std::unordered_map<std::string, Device> devices_;
  std::set<std::pair<std::string, std::string>> holders_;  // (phone, IMEI)
};

// The service's one index.
PeopleIndex& people_index();

}  // namespace kestrin
