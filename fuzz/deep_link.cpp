// Deep links: the classification goes by the raw prefix (text after it never
// changes it), form queries read back what was encoded, and the page script
// splices the payload as JSON that nothing in it can break out of.
#include "lib/deep_link.h"

#include <fuzzer/FuzzedDataProvider.h>

#include "check.h"

using namespace quillory;
using namespace quillory::lib;

namespace {
std::string form_encode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.')
      out += static_cast<char>(c);
    else if (c == ' ')
      out += '+';
    else
      out += {'%', hex[c >> 4], hex[c & 15]};
  }
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::string url = in.ConsumeRandomLengthString(256);
  std::string more = in.ConsumeRandomLengthString(64);

  DeepLinkKind kind = classify_deep_link(url);
  // Only the bare cloud address is matched whole.
  if (kind != DeepLinkKind::Unknown && url != "quillory://auth") FUZZ_CHECK(classify_deep_link(url + more) == kind);

  // Any query text reads to valid UTF-8.
  std::map<std::string, std::string> raw = read_form_query(url);
  for (const auto& [k, v] : raw) FUZZ_CHECK(is_valid_utf8(k) && is_valid_utf8(v));

  // Encoded pairs read back, the last of a repeated key winning.
  std::map<std::string, std::string> pairs;
  std::string query;
  while (in.remaining_bytes() > 0) {
    std::string k = lossy_utf8(in.ConsumeRandomLengthString(24));
    std::string v = lossy_utf8(in.ConsumeRandomLengthString(48));
    if (k.empty()) continue;
    pairs[k] = v;
    if (!query.empty()) query += '&';
    query += form_encode(k) + "=" + form_encode(v);
  }
  FUZZ_CHECK(read_form_query(query) == pairs);

  for (DeepLinkKind k : {DeepLinkKind::CloudSignIn, DeepLinkKind::OAuthCallback}) {
    ojson payload = deep_link_payload(k, raw);
    std::string spliced = script_json(payload);
    FUZZ_CHECK(spliced.find('<') == std::string::npos && spliced.find('\n') == std::string::npos);
    FUZZ_CHECK(spliced.find("\xE2\x80\xA8") == std::string::npos && spliced.find("\xE2\x80\xA9") == std::string::npos);
    auto back = parse_outside_json(spliced);
    FUZZ_CHECK(back.ok() && back.value() == json(payload));
    std::string script = deep_link_page_script(k, payload);
    FUZZ_CHECK(script.find("</") == std::string::npos);
  }
  // The fragment never reaches the query (the URL reader may re-escape bytes).
  if (auto q = url_query(url); q.ok()) FUZZ_CHECK(q.value().find('#') == std::string::npos);
  return 0;
}
