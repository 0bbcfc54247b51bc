// Whole-file replacement through a flushed temporary file and a rename.
#include "common/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace kestrin {
namespace {

// Replaces a file by writing a temporary one in the same folder and renaming it over the old one.
// replace_file resolves links, writes and flushes the data, renames, then calls sync_folder so
// that the rename itself reaches the disk. Errors travel in errno until fail turns them into an
// exception.
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// The file a path names, following symbolic links (a configuration file may be a link into /etc).
std::filesystem::path target_of(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_symlink(path, error)) return path;
  const std::filesystem::path target = std::filesystem::read_symlink(path);
  // A relative link counts from the link's own folder: /a/conf pointing to b/real gives /a/b/real.
  // The recursion follows chains of links.
  return target_of(target.is_absolute() ? target : path.parent_path() / target);
}

// False with errno set when a write fails.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

void sync_folder(const std::filesystem::path& folder) {
  // A bare file name has an empty parent path, which stands for the current folder.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("cannot open folder", folder);
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced) fail("cannot flush folder", folder);
}

void replace_file(const std::filesystem::path& path, std::string_view text, mode_t mode) {
  const std::filesystem::path target = target_of(path);
  std::string temporary = target.string() + ".tmp-XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) fail("cannot create a temporary file beside", target);
  int error = 0;
  // mkstemp creates the file with owner-only access, so the mode is set here. errno is saved at
  // once because close and unlink below may overwrite it.
  if (::fchmod(fd, mode) != 0 || !write_all(fd, text) || ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    errno = error;
    fail("cannot replace", target);
  }
  sync_folder(target.parent_path());
}

}  // namespace kestrin
