// Replacing a whole file so that a crash at any moment leaves either the old contents or the new, never a mix.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace kestrin {

// Writes the text to a new file in the same folder, flushes it to the disk, renames it over `path` and flushes
// the folder. When `path` is a symbolic link, the file it points to is replaced and the link stays.
// Throws std::system_error naming the file when any step fails; the old file is then untouched.
void replace_file(const std::filesystem::path& path, std::string_view text, mode_t mode = 0644);

// Flushes a folder's entries (a rename or a new file in it) to the disk.
void sync_folder(const std::filesystem::path& folder);

}  // namespace kestrin
