// The free space of the disk that holds the web view's storage. The web view
// keeps a write it cannot put on that disk in memory, without a word to the
// page, so the page asks after its writes. Main thread; one statvfs.
#pragma once

#include <cstdint>
#include <string>

#include "common/json_util.h"
#include "common/result.h"

namespace quillory::lib {

struct StorageSpace {
  std::string folder;
  uint64_t available_bytes = 0;  // what this process's user may still write there
};

Result<StorageSpace> storage_space_of(const std::string& folder);

// {"folder", "availableBytes"} for the web view's data folder.
Result<ojson> web_storage_space();

}  // namespace quillory::lib
