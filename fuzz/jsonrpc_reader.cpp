// JSON-RPC answers: what reads is written back and reads again to the same
// answer, its result as the server ordered it; a repeated or mistyped member
// never reads.
#include "check.h"
#include "mcp/jsonrpc.h"

using namespace quillory;
using namespace quillory::mcp;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string text = lossy_utf8(fuzz_text(data, size));  // the stdio reader decodes lossily first
  auto resp = read_response(text);
  if (!resp.ok()) {
    FUZZ_CHECK(!resp.error().empty());
    return 0;
  }
  auto whole = parse_server_json(text);
  FUZZ_CHECK(whole.ok());
  // The result is the server's, members in its order, as the library reads it.
  if (resp->result) FUZZ_CHECK(dump_safe(*resp->result) == dump_safe(whole.value()["result"]));
  ojson back = write_back(resp.value());
  auto it = back.begin();
  FUZZ_CHECK(it.key() == "jsonrpc" && (++it).key() == "id");
  FUZZ_CHECK(!back.contains("result") || !back["result"].is_null());

  std::string written = dump_safe(back);
  auto again = read_response(written);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(dump_safe(write_back(again.value())) == written);
  if (resp->id) FUZZ_CHECK(again->id && ids_equal(*resp->id, *again->id));
  return 0;
}
