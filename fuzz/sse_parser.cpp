// The event-stream parser fed in random chunks gives the events and the
// unfinished tail of one call over the whole text; the UTF-8 chunk decoder
// gives the same text however the bytes are split.
#include "mcp/sse_parser.h"

#include <fuzzer/FuzzedDataProvider.h>

#include "check.h"
#include "common/json_util.h"

using namespace quillory;
using namespace quillory::mcp;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<size_t> cuts;
  for (size_t n = in.ConsumeIntegralInRange<size_t>(0, 16); n > 0; --n) cuts.push_back(in.ConsumeIntegral<uint16_t>());
  std::string bytes = in.ConsumeRemainingBytesAsString();

  std::vector<std::string> chunks;
  size_t at = 0;
  for (size_t cut : cuts) {
    size_t len = std::min(cut % 64, bytes.size() - at);
    chunks.push_back(bytes.substr(at, len));
    at += len;
  }
  chunks.push_back(bytes.substr(at));

  Utf8ChunkDecoder whole_decoder;
  std::string text = whole_decoder.feed(bytes) + whole_decoder.finish();
  FUZZ_CHECK(is_valid_utf8(text));
  FUZZ_CHECK(text == lossy_utf8(bytes));

  std::string one_shot = text;
  std::vector<SseEvent> expected = parse_sse_events(one_shot);
  FUZZ_CHECK(one_shot.find("\n\n") == std::string::npos);

  Utf8ChunkDecoder decoder;
  std::string buffer, decoded;
  std::vector<SseEvent> got;
  for (const auto& c : chunks) {
    std::string piece = decoder.feed(c);
    decoded += piece;
    buffer += piece;
    for (auto& e : parse_sse_events(buffer)) got.push_back(std::move(e));
    FUZZ_CHECK(buffer.find("\n\n") == std::string::npos);
  }
  std::string rest = decoder.finish();
  decoded += rest;
  buffer += rest;
  for (auto& e : parse_sse_events(buffer)) got.push_back(std::move(e));

  FUZZ_CHECK(decoded == text);
  FUZZ_CHECK(got == expected);
  FUZZ_CHECK(buffer == one_shot);
  for (const auto& e : got) FUZZ_CHECK(!e.event.empty());
  return 0;
}
