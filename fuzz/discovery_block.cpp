// OAuth discovery blocks: the block is the text between the first opening
// marker and the first closing one after it, and a record that reads is
// written back and reads again to the same record.
#include "check.h"
#include "mcp/oauth_discovery.h"

using namespace quillory;
using namespace quillory::mcp;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string line = lossy_utf8(fuzz_text(data, size));
  auto block = discovery_block_json(line);
  size_t open = line.find(kOAuthOpenMarker);
  if (open == std::string::npos) {
    FUZZ_CHECK(!block);
  } else if (block) {
    FUZZ_CHECK(block->data() == line.data() + open + kOAuthOpenMarker.size());
    FUZZ_CHECK(block->find(kOAuthCloseMarker) == std::string_view::npos);
    FUZZ_CHECK(
        line.compare(open + kOAuthOpenMarker.size() + block->size(), kOAuthCloseMarker.size(), kOAuthCloseMarker) == 0);
  } else {
    FUZZ_CHECK(line.find(kOAuthCloseMarker, open + kOAuthOpenMarker.size()) == std::string::npos);
  }

  // The whole input as a block too, so the record reader sees raw JSON.
  for (std::string_view text : {std::string_view(line), block.value_or(std::string_view())}) {
    auto info = parse_discovery_json(text);
    if (!info.ok()) continue;
    std::string written = dump_safe(info->to_json());
    auto again = parse_discovery_json(written);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(dump_safe(again->to_json()) == written);
  }
  if (auto port = announcement_port(line)) FUZZ_CHECK(line.find(std::to_string(*port)) != std::string::npos);
  return 0;
}
