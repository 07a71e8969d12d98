// The dispatcher's argument reading over every command of the program: an
// argument object reads exactly when each declared key holds its type (the
// first one that does not is named in the error), and what reads is the
// page's value unchanged. Only arguments are read; no handler runs.
#include <fuzzer/FuzzedDataProvider.h>

#include "check.h"
#include "lib/command_signatures.h"

using namespace quillory;
using namespace quillory::lib;

// dispatch() looks commands up here; this program only reads arguments, so
// it has no rows and no handler can run.
std::span<const CommandRow> quillory::lib::command_table() { return {}; }

namespace {

// For these types a missing key and an explicit null both count as "not given"; for the others
// either one is an error.
bool is_optional(ArgType t) {
  return t == ArgType::OptString || t == ArgType::OptMap || t == ArgType::OptJson || t == ArgType::OptIndex;
}

// A number may be stored as unsigned or signed, so both are tried. The sign test comes before the
// cast: -1 would otherwise turn into 2^64-1 and pass a UINT64_MAX limit. Floats such as 5.0 are
// refused.
bool integer_up_to(const json& v, uint64_t max) {
  if (v.is_number_unsigned()) return v.get<uint64_t>() <= max;
  if (v.is_number_integer()) return v.get<int64_t>() >= 0 && static_cast<uint64_t>(v.get<int64_t>()) <= max;
  return false;
}

// The test's own model of the type rules, kept apart from Args::read so the two can disagree. A
// null pointer means the key is missing. A JSON null for a required type goes on to the switch,
// where no required case accepts it.
bool holds(ArgType t, const json* v) {
  if (!v || v->is_null()) {
    if (is_optional(t)) return true;
    if (!v) return false;
  }
  switch (t) {
    case ArgType::String:
    case ArgType::OptString:
      return v->is_string();
    case ArgType::StringList:
      return v->is_array() && std::all_of(v->begin(), v->end(), [](const json& e) { return e.is_string(); });
    case ArgType::OptMap:
      return v->is_object() && std::all_of(v->begin(), v->end(), [](const json& e) { return e.is_string(); });
    case ArgType::OptJson:
      return true;
    case ArgType::GenerationConfig:
      return v->is_object() || v->is_array();
    case ArgType::Port:
      return integer_up_to(*v, 65535);
    case ArgType::OptIndex:
      return integer_up_to(*v, UINT64_MAX);
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const CommandSignature& sig = kCommandSignatures[in.ConsumeIntegralInRange<size_t>(0, kCommandSignatures.size() - 1)];
  // About one run in sixteen claims a bytes payload. The first declared argument must then be
  // refused whatever the object holds, even an optional one.
  const bool bytes_payload = in.ConsumeIntegralInRange<int>(0, 15) == 0;
  auto raw = parse_outside_json(in.ConsumeRemainingBytesAsString());
  if (!raw.ok()) return 0;
  const json& obj = raw.value();
  const std::string cmd(sig.name);

  auto read = Args::read(cmd, sig.args.view(), obj, bytes_payload);
  const ArgSpec* first_bad = nullptr;
  // Goes in declared order and stops at the first failure, since the error must name that key and
  // not a later one.
  for (const ArgSpec& spec : sig.args.view()) {
    const json* v = nullptr;
    // A root that is not an object leaves every key missing, so it reads only if no required
    // argument is declared.
    if (obj.is_object()) {
      auto it = obj.find(std::string(spec.key));
      if (it != obj.end()) v = &*it;
    }
    if (bytes_payload || !holds(spec.type, v)) {
      first_bad = &spec;
      break;
    }
  }
  if (first_bad) {
    FUZZ_CHECK(!read.ok());
    // Only the opening of the message is compared; the reason after the colon may vary.
    FUZZ_CHECK(
        read.error().starts_with("invalid args `" + std::string(first_bad->key) + "` for command `" + cmd + "`: "));
    return 0;
  }
  FUZZ_CHECK(read.ok());
  const Args& a = read.value();
  for (const ArgSpec& spec : sig.args.view()) {
    std::string key(spec.key);
    // Missing and null both become nullptr here. The required cases below dereference v unchecked,
    // which holds because holds() has already refused both for them. contains() must come before
    // obj[key], as the const operator[] may not be used with an absent key.
    const json* v = obj.is_object() && obj.contains(key) && !obj[key].is_null() ? &obj[key] : nullptr;
    switch (spec.type) {
      case ArgType::String:
        FUZZ_CHECK(a.str(key) == v->get<std::string>());
        break;
      case ArgType::OptString:
        FUZZ_CHECK(a.opt_str(key) == (v ? std::optional(v->get<std::string>()) : std::nullopt));
        break;
      case ArgType::StringList:
        FUZZ_CHECK(json(a.strings(key)) == *v);
        break;
      case ArgType::OptMap:
        FUZZ_CHECK(v ? json(*a.opt_map(key)) == *v : !a.opt_map(key));
        break;
      case ArgType::OptJson:
        FUZZ_CHECK(v ? json(*a.opt_json(key)) == *v : !a.opt_json(key));
        break;
      case ArgType::GenerationConfig:
        FUZZ_CHECK(a.config(key) == *v);
        break;
      case ArgType::Port:
        FUZZ_CHECK(a.port(key) == v->get<uint64_t>());
        break;
      case ArgType::OptIndex:
        FUZZ_CHECK(v ? a.opt_index(key) == v->get<uint64_t>() : !a.opt_index(key));
        break;
    }
  }
  return 0;
}
