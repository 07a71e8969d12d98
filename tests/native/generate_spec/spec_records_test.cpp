// The generation request reader: every error text, its precedence, and a
// good request read whole. Failures are applied to one good request as JSON
// patches so each row shows only what it changes.
#include "generate_spec/spec_records.h"

#include <gtest/gtest.h>

#include <future>

#include "lib/dispatcher.h"

namespace quillory::generate_spec {
namespace {

json good_config() {
  return json::parse(R"({
    "spec": {
      "id": "spec-1", "title": "Pets", "version": "1.0", "description": "d",
      "baseUrl": "https://api.example.com/v2", "servers": ["https://api.example.com/v2"],
      "globalAuth": {"type": "bearer", "scheme": "bearer"},
      "securitySchemes": {"key": {"type": "apiKey", "name": "X-Key", "in": "header", "bearerFormat": "x"}},
      "source": "openapi",
      "collections": [{
        "id": "c1", "name": "pets",
        "apis": [{
          "id": "a1", "operationId": "getPet", "name": "Get pet", "method": "GET", "path": "/pets/{id}",
          "baseUrl": "https://api.example.com/v2", "deprecated": false, "responses": [],
          "parameters": [
            {"name": "id", "in": "path", "required": true, "type": "string", "schema": {"type": "string"}},
            {"name": "limit", "in": "query", "type": "number", "default": 10}
          ],
          "requestBody": {"contentType": "application/json", "schema": {"type": "object"}},
          "auth": {"type": "api-key", "name": "X-Key", "in": "header"},
          "tags": ["pets"]
        }]
      }]
    },
    "selectedApis": ["a1"], "projectName": "pets-server", "projectPath": "/tmp/x",
    "features": {"auth": "none", "widgets": false, "errorHandling": "basic", "rateLimiting": false,
                 "caching": true, "healthChecks": false}
  })");
}

std::string read_error(const json& config) {
  auto r = read_generation_config(config);
  return r.ok() ? "(read)" : r.error();
}

TEST(SpecRecords, ReadsAGoodRequestWhole) {
  auto r = read_generation_config(good_config());
  ASSERT_TRUE(r.ok()) << r.error();
  const GenerationConfig& c = r.value();
  EXPECT_EQ(c.project_name, "pets-server");
  EXPECT_FALSE(c.author.has_value());
  EXPECT_TRUE(c.features.caching);
  EXPECT_EQ(c.spec.version, "1.0");
  ASSERT_EQ(c.spec.security_schemes.count("key"), 1u);
  EXPECT_EQ(c.spec.security_schemes.at("key").in, "header");
  EXPECT_EQ(c.spec.global_auth->type, "bearer");
  EXPECT_FALSE(c.spec.global_auth->name.has_value());
  const ParsedApi& api = c.spec.collections.at(0).apis.at(0);
  EXPECT_EQ(api.operation_id, "getPet");
  ASSERT_EQ(api.parameters.size(), 2u);
  EXPECT_TRUE(api.parameters[0].required);
  EXPECT_FALSE(api.parameters[1].required);
  EXPECT_EQ(api.parameters[1].default_value, json(10));
  EXPECT_EQ(api.request_body->schema, json::parse(R"({"type":"object"})"));
  EXPECT_FALSE(api.request_body->required);
  EXPECT_EQ(api.auth->name, "X-Key");
}

TEST(SpecRecords, OptionalAndAnyValues) {
  json c = good_config();
  c["spec"].erase("servers");
  c["spec"]["version"] = nullptr;
  c["spec"]["securitySchemes"] = json::object();
  json& api = c["spec"]["collections"][0]["apis"][0];
  api["requestBody"] = nullptr;
  api["parameters"][0]["default"] = json::parse(R"(["a", "b"])");
  api["parameters"][1]["required"] = nullptr;
  api["method"] = "get";
  auto r = read_generation_config(c);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r.value().spec.servers.has_value());
  EXPECT_FALSE(r.value().spec.version.has_value());
  EXPECT_TRUE(r.value().spec.security_schemes.empty());
  const ParsedApi& a = r.value().spec.collections[0].apis[0];
  EXPECT_FALSE(a.request_body.has_value());
  EXPECT_EQ(a.parameters[0].default_value, json::parse(R"(["a","b"])"));
  EXPECT_FALSE(a.parameters[1].required);
  EXPECT_EQ(a.method, "get");

  c["spec"]["servers"] = json::array();
  r = read_generation_config(c);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().spec.servers, std::vector<std::string>{});
}

struct Row {
  const char* patch;  // RFC 6902 patch applied to good_config()
  const char* error;
};

constexpr const char* kApi = "/spec/collections/0/apis/0";

std::string with_api(const char* patch) {
  std::string p = patch;
  for (size_t at; (at = p.find("$API")) != std::string::npos;) p.replace(at, 4, kApi);
  return p;
}

TEST(SpecRecords, ErrorTexts) {
  const Row rows[] = {
      // Missing fields, type errors, and which one wins.
      {R"([{"op":"remove","path":"/spec/securitySchemes"}])", "missing field `securitySchemes`"},
      {R"([{"op":"replace","path":"/spec/version","value":3}])", "invalid type: integer `3`, expected a string"},
      {R"([{"op":"replace","path":"/spec/title","value":null}])", "invalid type: null, expected a string"},
      {R"([{"op":"replace","path":"/spec","value":null}])", "invalid type: null, expected struct ParsedSpec"},
      {R"([{"op":"replace","path":"/features/widgets","value":"yes"}])",
       "invalid type: string \"yes\", expected a boolean"},
      {R"([{"op":"remove","path":"/spec/baseUrl"},{"op":"add","path":"/spec/BaseUrl","value":"x"}])",
       "missing field `baseUrl`"},
      {R"([{"op":"remove","path":"/spec/title"},{"op":"remove","path":"/spec/id"}])", "missing field `id`"},
      {R"([{"op":"replace","path":"/spec/title","value":1.5},{"op":"replace","path":"/spec/collections","value":{}}])",
       "invalid type: map, expected a sequence"},
      {R"([{"op":"replace","path":"/spec/title","value":true},{"op":"remove","path":"/spec/id"}])",
       "invalid type: boolean `true`, expected a string"},
      {R"([{"op":"replace","path":"/spec/title","value":2.0}])",
       "invalid type: floating point `2.0`, expected a string"},
      // `features` sorts before `spec`, so its fault is the one reported.
      {R"([{"op":"replace","path":"/features/caching","value":1},{"op":"replace","path":"/spec/id","value":1}])",
       "invalid type: integer `1`, expected a boolean"},
      {R"([{"op":"remove","path":"/features"},{"op":"remove","path":"/projectName"}])", "missing field `projectName`"},
      {R"([{"op":"replace","path":"/spec/securitySchemes","value":null}])", "invalid type: null, expected a map"},
      {R"([{"op":"replace","path":"/spec/securitySchemes/key","value":null}])",
       "invalid type: null, expected struct SecurityScheme"},
      {R"([{"op":"replace","path":"/selectedApis","value":["a", 2]}])", "invalid type: integer `2`, expected a string"},
      {R"([{"op":"replace","path":"/spec/globalAuth","value":"bearer"}])",
       "invalid type: string \"bearer\", expected struct AuthConfig"},
      // Array forms.
      {R"([{"op":"replace","path":"/spec","value":["i","t",null,null,[],"b",null,null,{}]}])",
       "invalid length 9, expected struct ParsedSpec with 10 elements"},
      {R"([{"op":"replace","path":"/spec","value":["i","t",null,null,[],"b",null,null,{},"openapi",1]}])",
       "invalid length 11, expected fewer elements in array"},
      {R"([{"op":"replace","path":"/features","value":["none",1]}])", "invalid type: integer `1`, expected a boolean"},
      // Nested records report their own text, with no path in front.
      {R"([{"op":"replace","path":"$API/parameters/0/name","value":5}])",
       "invalid type: integer `5`, expected a string"},
      {R"([{"op":"replace","path":"$API/parameters","value":null}])", "invalid type: null, expected a sequence"},
      {R"([{"op":"remove","path":"$API/parameters"}])", "missing field `parameters`"},
      {R"([{"op":"replace","path":"$API/requestBody","value":{}}])", "missing field `contentType`"},
      {R"([{"op":"replace","path":"$API/requestBody","value":5}])",
       "invalid type: integer `5`, expected struct RequestBody"},
      {R"([{"op":"replace","path":"$API/auth","value":{}}])", "missing field `type`"},
      {R"([{"op":"remove","path":"$API/parameters/1/type"},{"op":"remove","path":"$API/parameters/1/in"}])",
       "missing field `in`"},
      {R"([{"op":"replace","path":"$API/tags","value":"pets"}])", "invalid type: string \"pets\", expected a sequence"},
      {R"([{"op":"replace","path":"/spec/collections/0/apis/0","value":["a1"]}])",
       "invalid length 1, expected struct ParsedApi with 13 elements"},
      {R"([{"op":"replace","path":"/spec/collections/0/apis/0/parameters/0","value":["n","path",null,"string",null]}])",
       "invalid length 5, expected struct ApiParameter with 6 elements"},
      {R"([{"op":"replace","path":"/spec/collections/0","value":"c"}])",
       "invalid type: string \"c\", expected struct ParsedCollection"},
  };
  for (const Row& row : rows) {
    json patched = good_config().patch(json::parse(with_api(row.patch)));
    EXPECT_EQ(read_error(patched), row.error) << row.patch;
  }
}

TEST(SpecRecords, ArrayFormReadsByPosition) {
  json c = good_config();
  c["features"] = json::parse(R"(["bearer", true, "advanced", false, true, false])");
  auto r = read_generation_config(c);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value().features.auth, "bearer");
  EXPECT_TRUE(r.value().features.widgets);
  EXPECT_TRUE(r.value().features.caching);
}

// The command answers the reader's text inside the dispatcher's, before any line or child.
TEST(SpecRecords, CommandRefusesWithTheInvalidArgsText) {
  auto call = [](const json& args) {
    std::promise<Result<ojson>> done;
    lib::dispatch_in(lib::command_table(), "generate_from_spec", args, false,
                     [&](Result<ojson> r) { done.set_value(std::move(r)); });
    return done.get_future().get();
  };
  json c = good_config();
  c["spec"].erase("securitySchemes");
  auto r = call(json{{"config", c}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "invalid args `config` for command `generate_from_spec`: missing field `securitySchemes`");
  r = call(json::object());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "invalid args `config` for command `generate_from_spec`: command generate_from_spec missing "
            "required key config");
}

}  // namespace
}  // namespace quillory::generate_spec
