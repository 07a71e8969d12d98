// Reader of the generation request. Every record follows the same rules: an
// object's keys are read in byte order (value errors first), then the
// required fields are checked in the record's own field order; an array
// gives the fields by position.
#include "generate_spec/spec_records.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

namespace quillory::generate_spec {

namespace {

// Rust-style debug quoting, which is how the reader's texts show a string.
std::string quote_string(const std::string& s) {
  std::string out = "\"";
  // Unsigned, because with a signed char the bytes of non-ASCII UTF-8 text would be negative, pass
  // the "< 0x20" test and be escaped one by one.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string float_text(const json& v) {
  std::string s = v.dump();
  // A bare run of digits gets ".0" so that it still reads as a float. The "n" in the set catches
  // "null", which the JSON library writes for NaN and infinities and which must not become
  // "null.0".
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

std::string invalid_type(const json& v, std::string_view expected) {
  // For the number 5 where text is wanted: "invalid type: integer `5`, expected a string".
  return "invalid type: " + describe_json_value(v) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

// ---- Leaf values ----------------------------------------------------------

Result<std::string> read_string(const json& v) {
  // Nothing is converted: a number or null is an error, not text. Testing first also keeps get()
  // from throwing on a wrong type.
  if (!v.is_string()) return Err(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Result<bool> read_bool(const json& v) {
  if (!v.is_boolean()) return Err(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

// The item reader is a plain function, so leaf readers and whole-record readers both fit, which is
// how lists of records nest. The first bad element ends the read, and its error is passed up
// unchanged, without its index. An empty array gives an empty list.
template <class Item>
Result<std::vector<Item>> read_list(const json& v, Result<Item> (*read_item)(const json&)) {
  if (!v.is_array()) return Err(invalid_type(v, "a sequence"));
  std::vector<Item> out;
  out.reserve(v.size());
  for (const auto& element : v) {
    auto item = read_item(element);
    if (!item.ok()) return Err(item.error());
    out.push_back(std::move(item.value()));
  }
  return out;
}

Result<std::vector<std::string>> read_strings(const json& v) { return read_list<std::string>(v, read_string); }

// ---- Records ---------------------------------------------------------------

// One field of a record: its key, whether it must be present, and how a
// present value is stored (`null` reaches `read` only for required fields;
// optional fields read null as none and never call it).
template <class T>
struct Field {
  // A view of a string literal in the tables below, so it stays valid for the whole program.
  std::string_view key;
  bool required;
  // A plain function pointer, so the lambdas in the tables can't capture anything. No value means
  // the field was stored; a string is the error text.
  std::optional<std::string> (*read)(const json&, T&);
};

// N is deduced from the table, so adding a row is enough to add a field. The order of rows has two
// meanings: the positions in array input, and which missing field is reported first. Moving a row
// therefore changes how arrays are read.
template <class T, std::size_t N>
Result<T> read_record(const json& v, std::string_view name, const Field<T> (&fields)[N]) {
  // Value-initialized, so an optional field that is absent or null keeps the initial value of its
  // member.
  T out{};
  std::string expected = "struct " + std::string(name);
  if (v.is_array()) {
    for (std::size_t i = 0; i < N; ++i) {
      // Optional fields need a position too, if only a null. An array of two for AuthConfig, which
      // has three fields, fails at i = 2 with "invalid length 2, expected struct AuthConfig with 3
      // elements".
      if (i >= v.size()) return Err(invalid_length(i, expected + " with " + std::to_string(N) + " elements"));
      const json& element = v[i];
      if (!fields[i].required && element.is_null()) continue;
      if (auto e = fields[i].read(element, out)) return Err(*e);
    }
    // Checked after the values, so a bad value among the first N is reported ahead of the surplus.
    // Four elements for AuthConfig give "invalid length 4, expected fewer elements in array".
    if (v.size() > N) return Err(invalid_length(v.size(), "fewer elements in array"));
    return out;
  }
  if (!v.is_object()) return Err(invalid_type(v, expected));

  // The views and pointers refer into `v`, which outlives this vector; no values are copied.
  std::vector<std::pair<std::string_view, const json*>> members;
  for (auto it = v.begin(); it != v.end(); ++it) members.emplace_back(it.key(), &it.value());
  // Sorting fixes which of several errors is reported, whatever order the object holds its keys
  // in: in an AuthConfig a bad "in" comes before a bad "name" or "type".
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  bool seen[N] = {};
  for (const auto& [key, value] : members) {
    // A key that matches no row falls through this loop and is ignored, so requests may carry
    // extra members.
    for (std::size_t i = 0; i < N; ++i) {
      if (fields[i].key != key) continue;
      seen[i] = true;
      // A null in a required field goes on to `read` and fails there as a wrong type; it is not
      // reported as missing.
      if (!fields[i].required && value->is_null()) break;
      if (auto e = fields[i].read(*value, out)) return Err(*e);
      break;
    }
  }
  // Runs only when all present values were good: {"name": 5} as an AuthConfig reports the integer,
  // not the missing "type".
  for (std::size_t i = 0; i < N; ++i)
    if (fields[i].required && !seen[i]) return Err("missing field `" + std::string(fields[i].key) + "`");
  return out;
}

// Stores a read value into a member, or hands back the read's error text.
template <class V, class Target>
std::optional<std::string> store(Result<V> r, Target& target) {
  // On an error the target is left untouched. Its type is separate from V so that a member may be
  // something V can be assigned to, such as an optional.
  if (!r.ok()) return r.error();
  target = std::move(r.value());
  return std::nullopt;
}

Result<AuthConfig> read_auth(const json& v) {
  // As an array, ["apiKey", "X-Key", "header"] fills type, name and in, in that order.
  static const Field<AuthConfig> fields[] = {
      {"type", true, [](const json& j, AuthConfig& r) { return store(read_string(j), r.type); }},
      {"name", false, [](const json& j, AuthConfig& r) { return store(read_string(j), r.name); }},
      {"in", false, [](const json& j, AuthConfig& r) { return store(read_string(j), r.in); }},
  };
  return read_record(v, "AuthConfig", fields);
}

Result<ApiParameter> read_parameter(const json& v) {
  static const Field<ApiParameter> fields[] = {
      {"name", true, [](const json& j, ApiParameter& r) { return store(read_string(j), r.name); }},
      {"in", true, [](const json& j, ApiParameter& r) { return store(read_string(j), r.in); }},
      {"required", false, [](const json& j, ApiParameter& r) { return store(read_bool(j), r.required); }},
      {"type", true, [](const json& j, ApiParameter& r) { return store(read_string(j), r.type); }},
      {"description", false, [](const json& j, ApiParameter& r) { return store(read_string(j), r.description); }},
      {"default", false,
       [](const json& j, ApiParameter& r) -> std::optional<std::string> {
         // Kept as raw JSON of whatever type it has. A null never gets here, so an explicit null
         // default is the same as none.
         r.default_value = j;
         return std::nullopt;
       }},
  };
  return read_record(v, "ApiParameter", fields);
}

Result<RequestBody> read_body(const json& v) {
  static const Field<RequestBody> fields[] = {
      {"contentType", true, [](const json& j, RequestBody& r) { return store(read_string(j), r.content_type); }},
      {"schema", false,
       [](const json& j, RequestBody& r) -> std::optional<std::string> {
         // The schema is not looked into here: any JSON value but null is kept as it came.
         r.schema = j;
         return std::nullopt;
       }},
      {"required", false, [](const json& j, RequestBody& r) { return store(read_bool(j), r.required); }},
      {"description", false, [](const json& j, RequestBody& r) { return store(read_string(j), r.description); }},
  };
  return read_record(v, "RequestBody", fields);
}

Result<ParsedApi> read_api(const json& v) {
  // The nested readers use the same scheme, so an error deep in a parameter comes up as its own
  // text without naming the operation. "parameters" must be present but may be []; null there
  // fails with "invalid type: null, expected a sequence".
  static const Field<ParsedApi> fields[] = {
      {"id", true, [](const json& j, ParsedApi& r) { return store(read_string(j), r.id); }},
      {"operationId", false, [](const json& j, ParsedApi& r) { return store(read_string(j), r.operation_id); }},
      {"name", true, [](const json& j, ParsedApi& r) { return store(read_string(j), r.name); }},
      {"method", true, [](const json& j, ParsedApi& r) { return store(read_string(j), r.method); }},
      {"path", true, [](const json& j, ParsedApi& r) { return store(read_string(j), r.path); }},
      {"baseUrl", true, [](const json& j, ParsedApi& r) { return store(read_string(j), r.base_url); }},
      {"fullUrl", false, [](const json& j, ParsedApi& r) { return store(read_string(j), r.full_url); }},
      {"parameters", true,
       [](const json& j, ParsedApi& r) { return store(read_list<ApiParameter>(j, read_parameter), r.parameters); }},
      {"requestBody", false, [](const json& j, ParsedApi& r) { return store(read_body(j), r.request_body); }},
      {"auth", false, [](const json& j, ParsedApi& r) { return store(read_auth(j), r.auth); }},
      {"description", false, [](const json& j, ParsedApi& r) { return store(read_string(j), r.description); }},
      {"summary", false, [](const json& j, ParsedApi& r) { return store(read_string(j), r.summary); }},
      {"tags", false, [](const json& j, ParsedApi& r) { return store(read_strings(j), r.tags); }},
  };
  return read_record(v, "ParsedApi", fields);
}

Result<ParsedCollection> read_collection(const json& v) {
  // An empty "apis" list is accepted, while leaving the key out is an error.
  static const Field<ParsedCollection> fields[] = {
      {"id", true, [](const json& j, ParsedCollection& r) { return store(read_string(j), r.id); }},
      {"name", true, [](const json& j, ParsedCollection& r) { return store(read_string(j), r.name); }},
      {"description", false, [](const json& j, ParsedCollection& r) { return store(read_string(j), r.description); }},
      {"apis", true,
       [](const json& j, ParsedCollection& r) { return store(read_list<ParsedApi>(j, read_api), r.apis); }},
  };
  return read_record(v, "ParsedCollection", fields);
}

Result<SecurityScheme> read_scheme(const json& v) {
  // Only the JSON types are checked; an unknown word in "type" or "in" is stored like any other
  // text.
  static const Field<SecurityScheme> fields[] = {
      {"type", true, [](const json& j, SecurityScheme& r) { return store(read_string(j), r.type); }},
      {"name", false, [](const json& j, SecurityScheme& r) { return store(read_string(j), r.name); }},
      {"in", false, [](const json& j, SecurityScheme& r) { return store(read_string(j), r.in); }},
      {"scheme", false, [](const json& j, SecurityScheme& r) { return store(read_string(j), r.scheme); }},
      {"description", false, [](const json& j, SecurityScheme& r) { return store(read_string(j), r.description); }},
  };
  return read_record(v, "SecurityScheme", fields);
}

Result<std::map<std::string, SecurityScheme>> read_schemes(const json& v) {
  // The keys here are scheme names, that is data, so none is unknown, and an array can't stand in
  // for the object as it can for a record.
  if (!v.is_object()) return Err(invalid_type(v, "a map"));
  std::map<std::string, SecurityScheme> out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    // One bad scheme fails the whole map, and the error does not name its key.
    auto scheme = read_scheme(it.value());
    if (!scheme.ok()) return Err(scheme.error());
    out[it.key()] = std::move(scheme.value());
  }
  return out;
}

Result<ParsedSpec> read_spec(const json& v) {
  // "globalAuth" may be absent or null, but "securitySchemes" must be an object, if only an empty
  // one.
  static const Field<ParsedSpec> fields[] = {
      {"id", true, [](const json& j, ParsedSpec& r) { return store(read_string(j), r.id); }},
      {"title", true, [](const json& j, ParsedSpec& r) { return store(read_string(j), r.title); }},
      {"version", false, [](const json& j, ParsedSpec& r) { return store(read_string(j), r.version); }},
      {"description", false, [](const json& j, ParsedSpec& r) { return store(read_string(j), r.description); }},
      {"collections", true,
       [](const json& j, ParsedSpec& r) {
         // This opens the deepest chain of readers: collections, their operations, then the
         // parameters, body and auth of each.
         return store(read_list<ParsedCollection>(j, read_collection), r.collections);
       }},
      {"baseUrl", true, [](const json& j, ParsedSpec& r) { return store(read_string(j), r.base_url); }},
      {"servers", false, [](const json& j, ParsedSpec& r) { return store(read_strings(j), r.servers); }},
      {"globalAuth", false, [](const json& j, ParsedSpec& r) { return store(read_auth(j), r.global_auth); }},
      {"securitySchemes", true,
       [](const json& j, ParsedSpec& r) { return store(read_schemes(j), r.security_schemes); }},
      {"source", true, [](const json& j, ParsedSpec& r) { return store(read_string(j), r.source); }},
  };
  return read_record(v, "ParsedSpec", fields);
}

Result<GenerationFeatures> read_features(const json& v) {
  // All six fields are required, so a partial object is refused rather than filled with defaults.
  // "auth" takes any text here; the pipeline compares it with "none" and generates a guard for
  // anything else.
  static const Field<GenerationFeatures> fields[] = {
      {"auth", true, [](const json& j, GenerationFeatures& r) { return store(read_string(j), r.auth); }},
      {"widgets", true, [](const json& j, GenerationFeatures& r) { return store(read_bool(j), r.widgets); }},
      {"errorHandling", true,
       [](const json& j, GenerationFeatures& r) { return store(read_string(j), r.error_handling); }},
      {"rateLimiting", true, [](const json& j, GenerationFeatures& r) { return store(read_bool(j), r.rate_limiting); }},
      {"caching", true, [](const json& j, GenerationFeatures& r) { return store(read_bool(j), r.caching); }},
      {"healthChecks", true, [](const json& j, GenerationFeatures& r) { return store(read_bool(j), r.health_checks); }},
  };
  return read_record(v, "GenerationFeatures", fields);
}

}  // namespace

// Wording for the "invalid type" errors. Scalars show their value, as in "boolean `true`" or
// "floating point `1.5`"; arrays and objects give only their kind, which keeps the message short
// however large the input is.
std::string describe_json_value(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    // The library holds integers as signed or unsigned; both read the same in the message.
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + float_text(v) + "`";
    case json::value_t::string:
      return "string " + quote_string(v.get_ref<const std::string&>());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      // Reached by the library's remaining kinds, binary and discarded values.
      return "bytes";
  }
}

// Entry point of the reader: the whole request is read or the first error is returned, never a
// partly filled config. As an object, its keys are read from "author" to "spec", so a bad
// "features" is reported before a bad "spec", although "spec" is the first row and the first array
// position. Whether the selected ids exist in the spec is not checked here.
Result<GenerationConfig> read_generation_config(const json& v) {
  static const Field<GenerationConfig> fields[] = {
      {"spec", true, [](const json& j, GenerationConfig& r) { return store(read_spec(j), r.spec); }},
      {"selectedApis", true,
       [](const json& j, GenerationConfig& r) { return store(read_strings(j), r.selected_apis); }},
      {"projectName", true, [](const json& j, GenerationConfig& r) { return store(read_string(j), r.project_name); }},
      {"projectPath", true, [](const json& j, GenerationConfig& r) { return store(read_string(j), r.project_path); }},
      {"author", false, [](const json& j, GenerationConfig& r) { return store(read_string(j), r.author); }},
      {"description", false, [](const json& j, GenerationConfig& r) { return store(read_string(j), r.description); }},
      {"features", true, [](const json& j, GenerationConfig& r) { return store(read_features(j), r.features); }},
  };
  return read_record(v, "GenerationConfig", fields);
}

}  // namespace quillory::generate_spec
