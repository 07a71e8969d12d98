// Layout of the table that embed_web generates at build time.
#pragma once

#include <cstddef>

namespace quillory::web_files_data {

struct Entry {
  const char* key;            // "/" + path relative to the export folder
  const unsigned char* data;  // one Brotli stream
  std::size_t stored_size;
  std::size_t plain_size;
};

extern const Entry kEntries[];  // sorted by key (byte order)
extern const std::size_t kEntryCount;
extern const char* const kScriptHashes[];
extern const std::size_t kScriptHashCount;

}  // namespace quillory::web_files_data
