// Generated modules under the real TypeScript compiler against the stand-in
// framework: hostile outside texts still give valid code whose literals yield
// exactly those texts, and the compiled request function keeps the base
// URL's path and encodes path values.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "common/process.h"
#include "generate_spec/env_example.h"
#include "generate_spec/identifiers.h"
#include "generate_spec/module_templates.h"
#include "generate_spec/tools_module.h"
#include "golden.h"
#include "sample_config.h"

namespace quillory::generate_spec {
namespace {

namespace fs = std::filesystem;

const std::string kRoot = QUILLORY_SOURCE_DIR;
const std::string kFixtures = kRoot + "/tests/fixtures";
const std::string kTsc = kFixtures + "/node_modules/typescript/bin/tsc";

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// A scratch project that resolves "@ferrowyn/core" to the stand-in and the
// Node.js types to the fixtures' copy.
class Project {
 public:
  Project() {
    dir_ = fs::temp_directory_path() / ("quillory-tsc-" + std::to_string(::getpid()) + "-" + std::to_string(count_++));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "node_modules" / "@ferrowyn");
    fs::create_directories(dir_ / "node_modules" / "@types");
    fs::create_directory_symlink(kRoot + "/stand-ins/ferrowyn-core", dir_ / "node_modules" / "@ferrowyn" / "core");
    fs::create_directory_symlink(kFixtures + "/node_modules/@types/node", dir_ / "node_modules" / "@types" / "node");
    write(dir_ / "package.json", "{\"type\": \"module\"}\n");
    write(dir_ / "tsconfig.json", R"({"compilerOptions": {"target": "ES2022", "module": "NodeNext",
      "moduleResolution": "NodeNext", "strict": true, "experimentalDecorators": true, "skipLibCheck": true,
      "types": ["node"], "outDir": "dist", "rootDir": "src"}, "include": ["src/**/*"]})");
    write(dir_ / "src" / "guards" / "auth.ts",
          "import type { Guard } from '@ferrowyn/core';\nexport const auth: Guard = () => true;\n");
  }
  ~Project() { fs::remove_all(dir_); }

  // The four files of one module, named as the pipeline names them.
  std::string add_module(const std::string& group, const std::vector<const ParsedApi*>& apis,
                         const GenerationConfig& config) {
    std::string m = module_name(group), cls = class_prefix(group);
    fs::path d = dir_ / "src" / "modules" / m;
    write(d / (m + ".tools.ts"), generate_tools_module(group, apis, config));
    write(d / (m + ".module.ts"), module_file_text(cls, m, group));
    write(d / (m + ".resources.ts"), resources_file_text(group, cls, resource_scheme(group)));
    write(d / (m + ".prompts.ts"), prompts_file_text(group, cls, m));
    return (d / m).string();
  }

  Captured node(std::vector<std::string> args, std::vector<std::string> extra_env = {}) {
    SpawnOptions o;
    o.program = "node";
    o.args = std::move(args);
    o.cwd = dir_.string();
    auto env = environment_now();
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    o.env = env;
    auto r = run_capture(o, std::string(), std::chrono::seconds(90));
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? r.value() : Captured{-1, "", ""};
  }

  Captured tsc(bool emit) {
    std::vector<std::string> a{kTsc, "-p", "."};
    if (!emit) a.push_back("--noEmit");
    return node(a);
  }

  json literals(const std::string& file) {
    Captured c = node({kFixtures + "/generate_spec/check/literals.mjs", file});
    EXPECT_EQ(c.status, 0) << c.err;
    return json::parse(c.out, nullptr, false);
  }

  const fs::path& dir() const { return dir_; }

 private:
  static inline int count_ = 0;
  fs::path dir_;
};

bool has_literal(const json& list, const std::string& text) {
  for (const auto& l : list)
    if (l["text"] == text) return true;
  return false;
}

TEST(TypeCheck, HostileTextsStayLiteral) {
  ASSERT_TRUE(fs::exists(kTsc)) << "typescript is missing: run scripts/setup";
  const std::string h = "q'uote \\back `tick ${x} */ end\nline\r.";
  json j = testing::sample_config_json("bearer", true, true);
  j["spec"]["baseUrl"] = "https://api.example.com/" + h;
  json& apis = j["spec"]["collections"][0]["apis"];
  for (auto& api : apis) {
    api["tags"] = json::array({"Grp " + h});
    api["baseUrl"] = j["spec"]["baseUrl"];  // no request of its own server
  }
  apis[0]["description"] = "desc " + h;
  apis[0]["path"] = "/pet/" + h + "/{petId}";
  apis[0]["parameters"][1]["name"] = "inc " + h;
  apis[1]["summary"] = "sum " + h;
  apis[1]["method"] = "PO'ST\\";
  apis[2]["path"] = "/list " + h;
  GenerationConfig config = testing::read_or_fail(j);
  auto groups = group_selected_apis(config);
  ASSERT_EQ(groups.size(), 2u);
  const std::string group = "Grp " + h;

  Project p;
  std::string stem = p.add_module(group, groups[0].apis, config);
  Captured check = p.tsc(false);
  EXPECT_EQ(check.status, 0) << check.out << check.err;

  json tools = p.literals(stem + ".tools.ts");
  const std::vector<std::string> expected{"https://api.example.com/" + h,
                                          "desc " + h,
                                          "sum " + h,
                                          "inc " + h,
                                          "/pet/" + h + "/{petId}",
                                          "PO'ST\\",
                                          "GET /list " + h,
                                          "/pet/" + h + "/${encodeURIComponent(String(input.petId))}"};
  for (const std::string& t : expected)
    EXPECT_TRUE(has_literal(tools, t)) << "no literal " << t << "\n" << tools.dump(1);
  json module = p.literals(stem + ".module.ts");
  EXPECT_TRUE(has_literal(module, group));
  EXPECT_TRUE(has_literal(module, group + " module generated from API spec"));
  json resources = p.literals(stem + ".resources.ts");
  EXPECT_TRUE(has_literal(resources, resource_scheme(group) + "://info"));
  EXPECT_TRUE(has_literal(resources, "General information about the " + group + " module"));
  EXPECT_TRUE(has_literal(resources, group));
  json prompts = p.literals(stem + ".prompts.ts");
  EXPECT_TRUE(has_literal(prompts, "How can I use the " + group + " tools?"));
  // Nothing else turned into code: the literal counts match the plain sample's.
  Project plain;
  GenerationConfig sample = testing::read_or_fail(testing::sample_config_json("bearer", true, true));
  auto plain_groups = group_selected_apis(sample);
  std::string plain_stem = plain.add_module("Pet Store", plain_groups[0].apis, sample);
  EXPECT_EQ(tools.size(), plain.literals(plain_stem + ".tools.ts").size());
  EXPECT_EQ(resources.size(), plain.literals(plain_stem + ".resources.ts").size());
}

TEST(TypeCheck, GoldenModulesAndAwkwardNamesCompile) {
  ASSERT_TRUE(fs::exists(kTsc)) << "typescript is missing: run scripts/setup";
  GenerationConfig config = testing::read_or_fail(testing::sample_config_json("api-key", true, false));
  auto groups = group_selected_apis(config);
  Project p;
  p.add_module(groups[0].name, groups[0].apis, config);
  p.add_module(groups[1].name, groups[1].apis, config);
  // Leading digits and "constructor" would not be valid TypeScript as they stand.
  ParsedApi odd = *groups[1].apis[0];
  odd.operation_id = "constructor";
  ParsedApi digit = *groups[1].apis[0];
  digit.operation_id = "2faVerify";
  p.add_module("3D Secure", {&odd, &digit}, config);
  p.add_module("empty", {}, config);
  Captured check = p.tsc(false);
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

TEST(TypeCheck, RequestKeepsTheBasePathAndEncodesPathValues) {
  ASSERT_TRUE(fs::exists(kTsc)) << "typescript is missing: run scripts/setup";
  GenerationConfig config = testing::read_or_fail(testing::sample_config_json());
  auto groups = group_selected_apis(config);
  Project p;
  p.add_module(groups[0].name, groups[0].apis, config);
  Captured build = p.tsc(true);
  ASSERT_EQ(build.status, 0) << build.out << build.err;
  std::string js = (p.dir() / "dist" / "modules" / "pet-store" / "pet-store.tools.js").string();
  auto call = [&](const std::string& method, const std::string& input, const std::string& base_path) {
    Captured c = p.node({kFixtures + "/generate_spec/check/request.mjs", js, "PetStoreTools", method, input},
                        {"BASE_VAR=PET_STORE_BASE_URL", "BASE_PATH=" + base_path});
    EXPECT_EQ(c.status, 0) << c.err;
    return json::parse(c.out, nullptr, false);
  };
  EXPECT_EQ(call("getPetById", R"({"petId": 7, "include": "a b"})", "/v2"),
            json::parse(R"(["/v2/pet/7?include=a+b"])"));
  EXPECT_EQ(call("getPetById", R"({"petId": 7})", "/v2/"), json::parse(R"(["/v2/pet/7"])"));
  EXPECT_EQ(call("getPetById", R"({"petId": "//evil.example/x?y#z"})", "/v2"),
            json::parse(R"(["/v2/pet/%2F%2Fevil.example%2Fx%3Fy%23z"])"));
  EXPECT_EQ(call("listPets", "{}", ""), json::parse(R"(["/pets"])"));
}

TEST(TypeCheck, RequestsMatchTheDocument) {
  ASSERT_TRUE(fs::exists(kTsc)) << "typescript is missing: run scripts/setup";
  json j = testing::sample_config_json();
  const std::string base = j["spec"]["baseUrl"];
  auto op = [&](const char* id, const char* method, const char* path, json extra) {
    json a = {{"id", id},        {"operationId", id},           {"name", id},   {"method", method}, {"path", path},
              {"baseUrl", base}, {"parameters", json::array()}, {"tags", {"T"}}};
    a.update(extra);
    return a;
  };
  json apis = json::array({
      // A body the document declares on GET is never sent, and not needed.
      op("search", "GET", "/search", {{"requestBody", {{"contentType", "application/json"}, {"required", true}}}}),
      op("login", "POST", "/login",
         {{"requestBody", {{"contentType", "application/x-www-form-urlencoded"}, {"required", true}}}}),
      op("upload", "POST", "/upload", {{"requestBody", {{"contentType", "multipart/form-data"}}}}),
      op("note", "PUT", "/note", {{"requestBody", {{"contentType", "text/plain"}, {"schema", {{"type", "string"}}}}}}),
      // Path-level and operation-level entries of one name and place: the operation's wins.
      op("merged", "GET", "/items/{id}",
         {{"parameters",
           {{{"name", "id"}, {"in", "path"}, {"type", "string"}, {"required", true}},
            {{"name", "limit"}, {"in", "query"}, {"type", "string"}},
            {{"name", "limit"}, {"in", "query"}, {"type", "number"}, {"required", true}},
            {{"name", "a<"}, {"in", "query"}, {"type", "string"}},
            {{"name", "a>"}, {"in", "query"}, {"type", "string"}}}}}),
      op("elsewhere", "DELETE", "/x", {{"baseUrl", "http://127.0.0.1:9/own"}}),
  });
  j["spec"]["collections"] = {{{"id", "c"}, {"name", "T"}, {"apis", apis}}};
  j["selectedApis"] = {"search", "login", "upload", "note", "merged", "elsewhere"};
  GenerationConfig config = testing::read_or_fail(j);
  auto groups = group_selected_apis(config);
  ASSERT_EQ(groups.size(), 1u);
  std::string text = generate_tools_module(groups[0], config);
  EXPECT_NE(text.find("      body: z.record(z.unknown()).optional()\n"), std::string::npos) << text;
  EXPECT_NE(
      text.find("      limit: z.number(),\n      a_: z.string().optional(),\n      a__2: z.string().optional()\n"),
      std::string::npos)
      << text;

  Project p;
  GenerationConfig relative_config = config;
  relative_config.spec.base_url = "/api/v3";
  ParsedApi relative_api = *groups[0].apis[0];
  relative_api.base_url = "/api/v3";
  p.add_module("R", {&relative_api}, relative_config);
  p.add_module("T", groups[0].apis, config);
  fs::path tools_file = p.dir() / "src" / "modules" / "t" / "t.tools.ts";
  write(tools_file, text);
  Captured build = p.tsc(true);
  ASSERT_EQ(build.status, 0) << build.out << build.err;
  std::string js = (p.dir() / "dist" / "modules" / "t" / "t.tools.js").string();
  auto call = [&](const std::string& method, const std::string& input, const std::string& base_path = "/v2") {
    Captured c = p.node({kFixtures + "/generate_spec/check/request.mjs", js, "TTools", method, input},
                        {"BASE_VAR=T_BASE_URL", "BASE_PATH=" + base_path, "FULL=1"});
    EXPECT_EQ(c.status, 0) << c.err;
    return json::parse(c.out, nullptr, false);
  };
  EXPECT_EQ(call("search", R"({"body": {"q": 1}})"),
            json::parse(R"([{"method": "GET", "url": "/v2/search", "type": null, "body": ""}])"));
  EXPECT_EQ(call("login", R"({"body": {"user": "a b", "n": 2}})"),
            json::parse(R"([{"method": "POST", "url": "/v2/login", "type": "application/x-www-form-urlencoded",
                             "body": "user=a+b&n=2"}])"));
  json upload = call("upload", R"({"body": {"file": "abc"}})");
  ASSERT_EQ(upload.size(), 1u) << upload;
  EXPECT_TRUE(upload[0]["type"].get<std::string>().starts_with("multipart/form-data; boundary=")) << upload;
  EXPECT_NE(upload[0]["body"].get<std::string>().find("name=\"file\"\r\n\r\nabc\r\n"), std::string::npos) << upload;
  EXPECT_EQ(call("note", R"({"body": "plain words"})"),
            json::parse(R"([{"method": "PUT", "url": "/v2/note", "type": "text/plain", "body": "plain words"}])"));
  EXPECT_EQ(
      call("merged", R"({"id": "7", "limit": 5, "a_": "x", "a__2": "y"})"),
      json::parse(R"([{"method": "GET", "url": "/v2/items/7?limit=5&a%3C=x&a%3E=y", "type": null, "body": ""}])"));
  // A request with its own server goes there, not to the module's address.
  // (Port 9 is one fetch refuses to use: its own reason is the cause.)
  EXPECT_EQ(call("elsewhere", "{}"), json::parse(R"([{"error": "DELETE http://127.0.0.1:9/own/x failed: bad port"}])"));
  // A base the document gives only relatively names the variable to set.
  std::string r_js = (p.dir() / "dist" / "modules" / "r" / "r.tools.js").string();
  Captured relative = p.node({kFixtures + "/generate_spec/check/request.mjs", r_js, "RTools", "search", "{}"},
                             {"BASE_VAR=UNUSED", "FULL=1"});
  EXPECT_EQ(json::parse(relative.out, nullptr, false),
            json::parse(R"([{"error": "Set R_BASE_URL to the API's address"}])"))
      << relative.out << relative.err;
}

TEST(TypeCheck, HeaderAndCookieParametersAndFailedRequests) {
  ASSERT_TRUE(fs::exists(kTsc)) << "typescript is missing: run scripts/setup";
  json j = testing::sample_config_json("api-key");
  auto param = [](const char* name, const char* in, bool required = false) {
    return json{{"name", name}, {"in", in}, {"type", "string"}, {"required", required}};
  };
  json api = {{"id", "traced"},
              {"operationId", "getItem"},
              {"name", "Get item"},
              {"method", "GET"},
              {"path", "/items/{id}"},
              {"baseUrl", j["spec"]["baseUrl"]},
              {"tags", {"T"}},
              {"parameters",
               {param("id", "path", true), param("X-Request-ID", "header"), param("session", "cookie"),
                param("lang", "cookie"), param("Content-Type", "header"), param("X-API-Key", "header"),
                param("Bad Name", "header"), param("api_key", "query"), param("q", "query"), param("Code", "query"),
                param("Authorization", "header"), param("Cookie", "header")}}};
  j["spec"]["collections"] = {{{"id", "c"}, {"name", "T"}, {"apis", {api}}}};
  j["selectedApis"] = {"traced"};
  // The document's own query-placed key, whatever it is called.
  j["spec"]["securitySchemes"] = {{"signed", {{"type", "apiKey"}, {"name", "Code"}, {"in", "query"}}}};
  GenerationConfig config = testing::read_or_fail(j);
  auto groups = group_selected_apis(config);
  ASSERT_EQ(groups.size(), 1u);
  std::string text = generate_tools_module(groups[0], config);
  // Names as the document writes them; headers the HTTP client owns, names
  // no header can have, Authorization and the key's own query parameter are
  // not offered at all.
  EXPECT_NE(text.find("    if (input.X_Request_ID !== undefined) headerParams['X-Request-ID'] = input.X_Request_ID;\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("    if (input.session !== undefined) cookieParams['session'] = input.session;\n"),
            std::string::npos);
  EXPECT_EQ(text.find("Content_Type"), std::string::npos) << text;
  EXPECT_EQ(text.find("Bad_Name"), std::string::npos) << text;
  EXPECT_EQ(text.find("input.Authorization"), std::string::npos) << text;
  EXPECT_EQ(text.find("input.Code"), std::string::npos) << text;
  EXPECT_NE(
      text.find("makeRequest('GET', path, queryParams, undefined, { headers: headerParams, cookies: cookieParams });"),
      std::string::npos);

  Project p;
  p.add_module("T", {}, config);
  write(p.dir() / "src" / "modules" / "t" / "t.tools.ts", text);
  Captured build = p.tsc(true);
  ASSERT_EQ(build.status, 0) << build.out << build.err;
  std::string js = (p.dir() / "dist" / "modules" / "t" / "t.tools.js").string();
  auto call = [&](const std::string& input, const std::string& base = "") {
    std::vector<std::string> env{"BASE_VAR=T_BASE_URL", "FULL=1", "API_KEY=from-env",
                                 "SHOW_HEADERS=x-request-id,cookie,x-api-key,authorization"};
    if (!base.empty()) env.push_back("BASE_VALUE=" + base);
    Captured c = p.node({kFixtures + "/generate_spec/check/request.mjs", js, "TTools", "getItem", input}, env);
    EXPECT_EQ(c.status, 0) << c.err;
    return json::parse(c.out, nullptr, false);
  };
  struct Row {
    const char* input;
    json headers;
    const char* url;
  };
  const Row rows[] = {
      // Given values go out. The key goes under the document's own query
      // name and wins over a parameter of that name; a header named like
      // another API's key is an ordinary header here.
      {R"({"id": "1", "X_Request_ID": "r-1", "session": "a b;c", "X_API_Key": "mine", "Code": "c"})",
       {{"x-request-id", "r-1"}, {"cookie", "session=a%20b%3Bc"}, {"x-api-key", "mine"}},
       "/items/1?Code=from-env"},
      {R"({"id": "1", "session": "s", "lang": "en", "q": {"a": 1}})",
       {{"cookie", "session=s; lang=en"}},
       "/items/1?q=%7B%22a%22%3A1%7D&Code=from-env"},
      // A Cookie header parameter joins the cookies given one by one; a
      // value goes as it is where the cookie grammar allows.
      {R"({"id": "1", "lang": "x+y/z=", "Cookie": "theme=dark; k=a+b", "Authorization": "Basic eA=="})",
       {{"cookie", "lang=x+y/z=; theme=dark; k=a+b"}},
       "/items/1?Code=from-env"},
      {R"({"id": "1", "Cookie": "theme=dark"})", {{"cookie", "theme=dark"}}, "/items/1?Code=from-env"},
      // Nothing given, nothing sent but the key.
      {R"({"id": "1"})", json::object(), "/items/1?Code=from-env"},
  };
  for (const Row& r : rows) {
    json seen = call(r.input);
    ASSERT_EQ(seen.size(), 1u) << seen;
    EXPECT_EQ(seen[0]["headers"], r.headers) << r.input;
    EXPECT_EQ(seen[0]["url"], r.url) << r.input;
    EXPECT_EQ(seen[0]["type"], nullptr) << r.input;
  }

  // A request that cannot be made names its method, its URL (the key's value
  // masked) and the network's reason.
  auto error_of = [&](const std::string& base) {
    json seen = call(R"({"id": "7", "api_key": "sekrit", "q": "x", "Code": "c0de"})", base);
    EXPECT_EQ(seen.size(), 1u) << seen;
    return seen.empty() ? std::string() : seen[0].value("error", std::string());
  };
  std::string refused = error_of("http://127.0.0.1:{CLOSED}/v2");
  EXPECT_TRUE(std::regex_match(
      refused,
      std::regex(R"(GET http://127\.0\.0\.1:\d+/v2/items/7\?api_key=\*\*\*&q=x&Code=\*\*\* failed: ECONNREFUSED)")))
      << refused;
  std::string unknown = error_of("http://no-such-host.invalid");
  // Without a resolver the lookup fails as "try again" rather than "not found".
  EXPECT_TRUE(std::regex_match(
      unknown,
      std::regex(
          R"(GET http://no-such-host\.invalid/items/7\?api_key=\*\*\*&q=x&Code=\*\*\* failed: (ENOTFOUND|EAI_AGAIN))")))
      << unknown;
  // A protocol-relative base is taken as HTTPS (here against a plain HTTP server).
  std::string relative = error_of("//127.0.0.1:{PORT}");
  EXPECT_TRUE(std::regex_match(
      relative, std::regex(R"(GET https://127\.0\.0\.1:\d+/items/7\?api_key=\*\*\*&q=x&Code=\*\*\* failed: .+)")))
      << relative;
  // fetch refuses a URL with credentials and repeats it in its reason: masked there too.
  std::string credentials = error_of("http://user:pw@127.0.0.1:{PORT}");
  EXPECT_NE(credentials.find("GET http://user:***@127.0.0.1:"), std::string::npos) << credentials;
  EXPECT_EQ(credentials.find("pw"), std::string::npos) << credentials;
  EXPECT_EQ(credentials.find("sekrit"), std::string::npos) << credentials;
  EXPECT_EQ(error_of("kubernetes.local"), "Set T_BASE_URL to the API's address");
}

TEST(TypeCheck, TheKeyGoesUnderTheDocumentsName) {
  ASSERT_TRUE(fs::exists(kTsc)) << "typescript is missing: run scripts/setup";
  const json header_key = {{"type", "api-key"}, {"name", "X-Shop-Key"}, {"in", "header"}};
  // The key is set under the document's name, and the parameter of that name
  // and place is no input (its value would give way to the key). A base64
  // key goes as it is in a header and a cookie, encoded only in the query.
  struct Doc {
    const char* group;
    json global_auth, schemes, own_auth;
    std::vector<std::string> fields;
    json headers;
    const char* url;
  };
  const Doc docs[] = {
      {"Shop",
       header_key,
       json::object(),
       nullptr,
       {"api_key", "lang", "token"},
       {{"cookie", "lang=en"}, {"x-shop-key", "k+1/="}},
       "/things?api_key=mine&token=t"},
      {"Query",
       nullptr,
       {{"q", {{"type", "apiKey"}, {"name", "api_key"}, {"in", "query"}}}},
       nullptr,
       {"lang", "X_Shop_Key", "token"},
       {{"cookie", "lang=en"}, {"x-shop-key", "mine"}},
       "/things?token=t&api_key=k%2B1%2F%3D"},
      {"Crumb",
       nullptr,
       {{"c", {{"type", "apiKey"}, {"name", "sid"}, {"in", "cookie"}}}},
       nullptr,
       {"api_key", "lang", "X_Shop_Key", "token"},
       {{"cookie", "sid=k+1/=; lang=en"}, {"x-shop-key", "mine"}},
       "/things?api_key=mine&token=t"},
      // An operation's own scheme wins over the document's: the document's
      // header is an ordinary input there.
      {"Own",
       header_key,
       json::object(),
       {{"type", "api-key"}, {"name", "token"}, {"in", "query"}},
       {"api_key", "lang", "X_Shop_Key"},
       {{"cookie", "lang=en"}, {"x-shop-key", "mine"}},
       "/things?api_key=mine&token=k%2B1%2F%3D"},
      {"Plain",
       nullptr,
       json::object(),
       nullptr,
       {"api_key", "lang", "X_Shop_Key", "token"},
       {{"cookie", "lang=en"}, {"x-shop-key", "mine"}, {"x-api-key", "k+1/="}},
       "/things?api_key=mine&token=t"},
  };
  Project p;
  std::vector<std::string> texts;
  for (const Doc& d : docs) {
    json j = testing::sample_config_json("api-key");
    json api = {{"id", "things"},
                {"operationId", "listThings"},
                {"name", "List things"},
                {"method", "GET"},
                {"path", "/things"},
                {"baseUrl", j["spec"]["baseUrl"]},
                {"tags", {d.group}},
                {"parameters",
                 {{{"name", "api_key"}, {"in", "query"}, {"type", "string"}},
                  {{"name", "lang"}, {"in", "cookie"}, {"type", "string"}},
                  {{"name", "X-Shop-Key"}, {"in", "header"}, {"type", "string"}},
                  {{"name", "token"}, {"in", "query"}, {"type", "string"}}}}};
    if (!d.own_auth.is_null()) api["auth"] = d.own_auth;
    j["spec"]["collections"] = {{{"id", "c"}, {"name", d.group}, {"apis", {api}}}};
    j["spec"]["securitySchemes"] = d.schemes;
    if (!d.global_auth.is_null()) j["spec"]["globalAuth"] = d.global_auth;
    j["selectedApis"] = {"things"};
    GenerationConfig config = testing::read_or_fail(j);
    auto groups = group_selected_apis(config);
    ASSERT_EQ(groups.size(), 1u);
    p.add_module(d.group, groups[0].apis, config);
    texts.push_back(generate_tools_module(d.group, groups[0].apis, config));
  }
  Captured build = p.tsc(true);
  ASSERT_EQ(build.status, 0) << build.out << build.err;
  const std::regex field(R"(\n      (\w+): z\.)");
  for (size_t i = 0; i < std::size(docs); ++i) {
    const Doc& d = docs[i];
    std::vector<std::string> fields;
    for (std::sregex_iterator m(texts[i].begin(), texts[i].end(), field), e; m != e; ++m) fields.push_back((*m)[1]);
    EXPECT_EQ(fields, d.fields) << d.group;
    std::string m = module_name(d.group), cls = class_prefix(d.group);
    std::string js = (p.dir() / "dist" / "modules" / m / (m + ".tools.js")).string();
    // Every parameter given, offered or not.
    const char* input = R"({"api_key": "mine", "lang": "en", "X_Shop_Key": "mine", "token": "t", "sid": "mine"})";
    Captured c = p.node({kFixtures + "/generate_spec/check/request.mjs", js, cls + "Tools", "listThings", input},
                        {"BASE_VAR=" + env_prefix(d.group) + "_BASE_URL", "FULL=1",
                         "API_KEY=k+1/=", "SHOW_HEADERS=x-shop-key,x-api-key,cookie"});
    ASSERT_EQ(c.status, 0) << c.err;
    json expected = {{{"method", "GET"}, {"url", d.url}, {"type", nullptr}, {"body", ""}, {"headers", d.headers}}};
    EXPECT_EQ(json::parse(c.out, nullptr, false), expected) << d.group;
  }
}

}  // namespace
}  // namespace quillory::generate_spec
