// Upload file access: each write opens the file for appending and closes it again.
#include "server/device/UploadFile.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "common/Locations.hpp"

namespace kestrin {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path) {
  throw std::runtime_error(std::string(what) + " " + path.string() + ": " + std::strerror(errno));
}

void append(const std::filesystem::path& path, const std::string& text) {
  // Append mode creates a missing file and keeps the records already there; binary mode writes the
  // line end as the single byte given.
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (!out) fail("Cannot open", path);
  out << text;
  // Closing flushes the buffer, so a full disk may show up only here; the check after it covers
  // both the write and the flush.
  out.close();
  if (!out) fail("Cannot write", path);
}

}  // namespace

std::filesystem::path upload_file_path(const std::string& imei) {
  // Checked before the IMEI becomes part of a file name, so no path separator can get into it.
  if (!is_valid_imei(imei)) throw std::invalid_argument("Not a valid IMEI: " + imei);
  return locations().PROGRAM_DATA_DIR / ("~sync_" + imei + ".txt");
}

void create_upload_file(const std::filesystem::path& path) { append(path, {}); }

void db_sync_write_to_file(const User& user, const std::filesystem::path& path) {
  append(path, user.to_line() + "\n");
}

std::size_t count_upload_records(const std::filesystem::path& path, std::size_t most) {
  std::ifstream in(path, std::ios::binary);
  std::size_t records = 0;
  // Stops one past the limit: with most = 2 and five lines, records reaches 3, the condition fails
  // and 3 is returned, enough to tell "too many". A missing file fails the first getline and gives
  // 0.
  for (std::string line; records <= most && std::getline(in, line);) ++records;
  return records;
}

std::vector<User> db_sync_load_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("Cannot open", path);
  std::vector<User> users;
  for (std::string line; std::getline(in, line);) users.push_back(User::from_line(line));
  // getline ends the loop at the end of the file and on a read error alike; only bad() tells a
  // list cut short from a complete one.
  if (in.bad()) fail("Cannot read", path);
  return users;
}

}  // namespace kestrin
