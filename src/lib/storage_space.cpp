/*
 * Measures how much this process may still write on the disk behind a folder and packs it as JSON
 * for the page. A failed statvfs becomes an error text that web_storage_space passes on unchanged.
 */
#include "lib/storage_space.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_error.h"
#include "lib/settings_file.h"
#include "shell/shell.h"

namespace quillory::lib {

Result<StorageSpace> storage_space_of(const std::string& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0)
    return Err("Could not read the free space of " + folder + ": " + os_error_text(errno));
  // The blocks kept for the superuser are writable by root alone.
  const uint64_t blocks = ::geteuid() == 0 ? st.f_bfree : st.f_bavail;
  // The counts are in units of f_frsize: 1000 blocks of 4096 give 4096000.
  return StorageSpace{folder, static_cast<uint64_t>(blocks) * st.f_frsize};
}

Result<ojson> web_storage_space() {
  auto space = storage_space_of(shell::web_data_folder(kAppIdentifier));
  if (!space.ok()) return Err(space.error());
  ojson out = ojson::object();
  out["folder"] = space.value().folder;
  out["availableBytes"] = space.value().available_bytes;
  return out;
}

}  // namespace quillory::lib
