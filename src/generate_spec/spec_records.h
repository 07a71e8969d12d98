// The generation request as the page sends it: the API description, the
// user's selection and the feature switches. Read once from the `config`
// argument before anything is generated; pure, any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json_util.h"
#include "common/result.h"

namespace quillory::generate_spec {

struct AuthConfig {
  std::string type;
  std::optional<std::string> name;
  std::optional<std::string> in;
};

struct ApiParameter {
  std::string name;
  std::string in;
  bool required = false;
  std::string type;
  std::optional<std::string> description;
  std::optional<json> default_value;  // `default`, passed on unchanged
};

struct RequestBody {
  std::string content_type;
  std::optional<json> schema;
  bool required = false;
  std::optional<std::string> description;
};

struct ParsedApi {
  std::string id;
  std::optional<std::string> operation_id;
  std::string name;
  std::string method;
  std::string path;
  std::string base_url;
  std::optional<std::string> full_url;
  std::vector<ApiParameter> parameters;
  std::optional<RequestBody> request_body;
  std::optional<AuthConfig> auth;
  std::optional<std::string> description;
  std::optional<std::string> summary;
  std::optional<std::vector<std::string>> tags;
};

struct ParsedCollection {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::vector<ParsedApi> apis;
};

struct SecurityScheme {
  std::string type;
  std::optional<std::string> name;
  std::optional<std::string> in;
  std::optional<std::string> scheme;
  std::optional<std::string> description;
};

struct ParsedSpec {
  std::string id;
  std::string title;
  std::optional<std::string> version;
  std::optional<std::string> description;
  std::vector<ParsedCollection> collections;
  std::string base_url;
  std::optional<std::vector<std::string>> servers;
  std::optional<AuthConfig> global_auth;
  std::map<std::string, SecurityScheme> security_schemes;
  std::string source;
};

struct GenerationFeatures {
  std::string auth;
  bool widgets = false;
  std::string error_handling;
  bool rate_limiting = false;
  bool caching = false;
  bool health_checks = false;
};

struct GenerationConfig {
  ParsedSpec spec;
  std::vector<std::string> selected_apis;
  std::string project_name;
  std::string project_path;
  std::optional<std::string> author;
  std::optional<std::string> description;
  GenerationFeatures features;
};

// The reader's own text on failure ("missing field `baseUrl`",
// "invalid type: null, expected a string", ...), without the dispatcher's prefix.
Result<GenerationConfig> read_generation_config(const json& value);

// How a JSON value is named in "invalid type: {}, expected {}".
std::string describe_json_value(const json& value);

}  // namespace quillory::generate_spec
