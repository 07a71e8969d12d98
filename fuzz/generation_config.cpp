// The generation config reader: unknown members are ignored (adding one never
// changes the outcome), and a failure is one of the reader's own texts.
#include "check.h"
#include "generate_spec/spec_records.h"

using namespace quillory;
using namespace quillory::generate_spec;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  auto value = parse_outside_json(fuzz_text(data, size));
  if (!value.ok()) return 0;
  auto config = read_generation_config(value.value());
  if (!config.ok()) {
    const std::string& e = config.error();
    FUZZ_CHECK(!e.empty());
    FUZZ_CHECK(e.find("missing field `") != std::string::npos || e.find("invalid ") != std::string::npos ||
               e.find("duplicate field `") != std::string::npos || e.find("unknown variant") != std::string::npos);
  }
  if (value->is_object()) {
    json widened = value.value();
    widened["zzUnknownMember"] = json::array({1, "x"});
    auto again = read_generation_config(widened);
    FUZZ_CHECK(again.ok() == config.ok());
    if (!again.ok()) FUZZ_CHECK(again.error() == config.error());
    if (again.ok()) {
      FUZZ_CHECK(again->project_name == config->project_name && again->selected_apis == config->selected_apis);
      FUZZ_CHECK(again->spec.collections.size() == config->spec.collections.size());
    }
  }
  return 0;
}
