// The generated texts byte for byte: module templates, the tools module over
// four feature combinations, ".env.example" per authentication value; plus
// the splice points that must stay literal text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "generate_spec/env_example.h"
#include "generate_spec/identifiers.h"
#include "generate_spec/literal_escape.h"
#include "generate_spec/module_templates.h"
#include "generate_spec/tools_module.h"
#include "golden.h"
#include "sample_config.h"

namespace quillory::generate_spec {
namespace {

using testing::expect_golden;
using testing::read_or_fail;
using testing::sample_config_json;

TEST(ModuleTemplates, Golden) {
  for (const char* group : {"api", "Pet Store", "Bob's API", "a*/b"}) {
    std::string m = module_name(group), cls = class_prefix(group);
    expect_golden("templates/" + m + ".module.ts", module_file_text(cls, m, group));
    expect_golden("templates/" + m + ".resources.ts", resources_file_text(group, cls, resource_scheme(group)));
    expect_golden("templates/" + m + ".prompts.ts", prompts_file_text(group, cls, m));
  }
  // What the golden files show, spelled out for the two quoting rules.
  std::string bob = module_file_text("BobSAPI", "bob-s-api", "Bob's API");
  EXPECT_NE(bob.find("  name: 'Bob\\'s API',\n"), std::string::npos);
  EXPECT_NE(resources_file_text("Bob's API", "BobSAPI", "bob's api").find(" * Bob's API Resources\n"),
            std::string::npos);
  EXPECT_NE(prompts_file_text("a*/b", "AB", "a--b").find(" * a*\\/b Prompts\n"), std::string::npos);
}

TEST(ToolsModule, GoldenPerFeatureCombination) {
  struct Combo {
    const char* name;
    const char* auth;
    bool caching, rate;
    json global_auth = nullptr;
    json own_auth = nullptr;  // of "add-pet"
  };
  // The key goes under the document's own names: its global scheme's header,
  // and an operation's own query parameter; "X-API-Key" when it names none.
  const json shop_key = {{"type", "api-key"}, {"name", "X-Shop-Key"}, {"in", "header"}};
  const json query_key = {{"type", "api-key"}, {"name", "api_key"}, {"in", "query"}};
  for (const Combo& c : {Combo{"none", "none", false, false}, Combo{"bearer-cache-rate", "bearer", true, true},
                         Combo{"api-key", "api-key", false, false}, Combo{"basic", "basic", false, false},
                         Combo{"api-key-named", "api-key", true, false, shop_key, query_key}}) {
    json j = sample_config_json(c.auth, c.caching, c.rate);
    if (!c.global_auth.is_null()) j["spec"]["globalAuth"] = c.global_auth;
    if (!c.own_auth.is_null()) j["spec"]["collections"][0]["apis"][1]["auth"] = c.own_auth;
    GenerationConfig config = read_or_fail(j);
    auto groups = group_selected_apis(config);
    ASSERT_EQ(groups.size(), 2u);
    expect_golden(std::string("tools/") + c.name + ".tools.ts",
                  generate_tools_module(groups[0].name, groups[0].apis, config));
  }
}

TEST(ToolsModule, EmptyListClosesRightAfterTheClassLine) {
  GenerationConfig config = read_or_fail(sample_config_json());
  std::string text = generate_tools_module("api", {}, config);
  EXPECT_TRUE(text.ends_with("@Injectable()\nexport class ApiTools {\n}\n")) << text;
  EXPECT_NE(text.find("const BASE_URL = process.env.API_BASE_URL || 'https://petstore.example.com/v2';\n\n"),
            std::string::npos);
}

TEST(ToolsModule, SchemaAndPathPieces) {
  ParsedApi a;
  a.path = "/users/{user-id}/x/{nope}/{user-id}";
  a.parameters = {{"user-id", "path", true, "string", {}, {}},
                  {"n", "query", false, "Integer", {}, {}},
                  {"flag", "header", true, "boolean", {}, {}},
                  {"Content-Length", "header", true, "string", {}, {}},
                  {"file", "formData", true, "string", {}, {}}};
  // A placeholder no parameter declares still becomes a required field.
  EXPECT_EQ(path_template_text(a),
            "/users/${encodeURIComponent(String(input.user_id))}/x/${encodeURIComponent(String(input.nope))}/"
            "${encodeURIComponent(String(input.user_id))}");
  EXPECT_EQ(input_schema_text(a),
            "z.object({\n      user_id: z.string(),\n      n: z.string().optional(),\n      flag: z.boolean(),\n"
            "      nope: z.string()\n    })");
  ParsedApi body_only;
  body_only.request_body = RequestBody{"application/json", {}, false, {}};
  EXPECT_EQ(input_schema_text(body_only), "z.object({\n      body: z.record(z.unknown())\n    })");
  EXPECT_EQ(input_schema_text(ParsedApi{}), "z.object({})");
  // The path's own characters are escaped first; the inserted expressions stay live.
  ParsedApi hostile;
  hostile.path = "/a`b\\c/${x}/{id}";
  hostile.parameters = {{"id", "path", true, "string", {}, {}}};
  EXPECT_EQ(path_template_text(hostile), "/a\\`b\\\\c/\\${x}/${encodeURIComponent(String(input.id))}");
}

TEST(ToolsModule, NoFieldForWhatTheRequestSetsItself) {
  ParsedApi a;
  a.parameters = {{"Authorization", "header", true, "string", {}, {}}, {"x-api-key", "header", false, "string", {}, {}},
                  {"X-API-Key", "query", false, "string", {}, {}},     {"api_key", "query", false, "string", {}, {}},
                  {"API_KEY", "query", false, "string", {}, {}},       {"sid", "cookie", false, "string", {}, {}},
                  {"Cookie", "header", false, "string", {}, {}}};
  struct Row {
    std::optional<KeyPlace> key;
    std::vector<std::string> fields;
  };
  // Authorization never (the authentication setting carries it); the key's
  // place only when a key is sent: a header by any case, a query or cookie
  // by its exact name.
  const Row rows[] = {
      {std::nullopt, {"x_api_key", "X_API_Key", "api_key", "API_KEY", "sid", "Cookie"}},
      {KeyPlace{"X-API-Key", "header"}, {"X_API_Key", "api_key", "API_KEY", "sid", "Cookie"}},
      {KeyPlace{"api_key", "query"}, {"x_api_key", "X_API_Key", "API_KEY", "sid", "Cookie"}},
      {KeyPlace{"sid", "cookie"}, {"x_api_key", "X_API_Key", "api_key", "API_KEY", "Cookie"}},
      {KeyPlace{"Authorization", "header"}, {"x_api_key", "X_API_Key", "api_key", "API_KEY", "sid", "Cookie"}},
  };
  for (const Row& r : rows) {
    std::vector<std::string> fields;
    for (const auto& f : tool_fields(a, r.key)) fields.push_back(f.field);
    EXPECT_EQ(fields, r.fields) << (r.key ? r.key->in + " " + r.key->name : "no key");
  }
}

TEST(ToolsModule, DescriptionBodyAndNames) {
  GenerationConfig config = read_or_fail(sample_config_json());
  ParsedApi a = config.spec.collections[0].apis[2];  // GET /pets
  a.description = "";
  a.summary = "Lists every pet";
  a.request_body = RequestBody{"application/json", json{{"type", "array"}}, true, {}};
  ParsedApi b = a;  // the same tool name again
  b.method = "POST";
  std::string text = generate_tools_module("Pets", {&a, &b}, config);
  // An empty description says less than the summary.
  EXPECT_NE(text.find("    description: `Lists every pet`,\n"), std::string::npos) << text;
  // The body keeps its own kind; on GET it is offered, optional and never sent.
  EXPECT_NE(text.find("      body: z.array(z.unknown()).optional()\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    return makeRequest('GET', path, undefined);\n"), std::string::npos) << text;
  EXPECT_NE(text.find("      body: z.array(z.unknown())\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    return makeRequest('POST', path, undefined, body);\n"), std::string::npos) << text;
  EXPECT_NE(text.find("name: 'list_pets',"), std::string::npos);
  EXPECT_NE(text.find("name: 'list_pets_2',"), std::string::npos);
  EXPECT_NE(text.find("async listPets2(input: any"), std::string::npos);
}

TEST(LiteralEscape, Rules) {
  EXPECT_EQ(escape_single("a\\b'c\nd\re`${"), "a\\\\b\\'c\\nd\\re`${");
  EXPECT_EQ(escape_template("a\\b`c${d}$e\nf\rg'"), "a\\\\b\\`c\\${d}$e\nf\\rg'");
  EXPECT_EQ(escape_comment("a*/b**/c*"), "a*\\/b**\\/c*");
  EXPECT_EQ(escape_single("plain"), "plain");
}

TEST(EnvExample, GoldenPerAuthValue) {
  for (const char* auth : {"none", "api-key", "bearer", "basic", "oauth2"}) {
    GenerationConfig config = read_or_fail(sample_config_json(auth));
    expect_golden(std::string("env/") + auth + ".env.example", generate_env_example(config));
  }
}

TEST(EnvExample, GroupLines) {
  GenerationConfig config = read_or_fail(sample_config_json());
  auto with_tags = [&](std::vector<std::optional<std::vector<std::string>>> tags) {
    GenerationConfig c = config;
    auto& apis = c.spec.collections[0].apis;
    ParsedApi proto = apis[0];
    apis.assign(tags.size(), proto);
    c.selected_apis.clear();
    for (size_t i = 0; i < tags.size(); ++i) {
      apis[i].id = "id" + std::to_string(i);
      apis[i].tags = tags[i];
      c.selected_apis.push_back(apis[i].id);
    }
    c.spec.collections.resize(1);
    std::string text = generate_env_example(c);
    size_t from = text.find('\n', text.find("API_BASE_URL=")) + 1;
    return text.substr(from, text.find("\n\n") + 1 - from);
  };
  const std::string base = "_BASE_URL=https://petstore.example.com/v2\n";
  // One line per variable: groups that are one module, and "api", which is API_BASE_URL itself.
  EXPECT_EQ(with_tags({std::vector<std::string>{"Pet Store"}, std::vector<std::string>{"pet-store"}}),
            "PET_STORE" + base);
  EXPECT_EQ(with_tags({std::nullopt, std::vector<std::string>{}}), "");
  EXPECT_EQ(with_tags({std::vector<std::string>{""}}), base);
  EXPECT_EQ(with_tags({std::vector<std::string>{"Über"}, std::vector<std::string>{"straße"}}),
            "ÜBER" + base + "STRASSE" + base);
  EXPECT_EQ(with_tags({}), "");

  // A line break in the base URL would add variables of its own.
  config.spec.base_url = "https://x.example\nNODE_OPTIONS=--require=/tmp/evil.js\r";
  std::string text = generate_env_example(config);
  EXPECT_NE(text.find("API_BASE_URL=https://x.exampleNODE_OPTIONS=--require=/tmp/evil.js\n"), std::string::npos);
  EXPECT_EQ(text.find("\nNODE_OPTIONS"), std::string::npos);
}

TEST(Grouping, FirstTagGroupsInFirstAppearanceOrder) {
  GenerationConfig config = read_or_fail(sample_config_json());
  // The import puts an operation with two tags into both collections.
  ParsedCollection second{"c2", "animals", {}, {config.spec.collections[0].apis[0]}};
  config.spec.collections.push_back(second);
  auto groups = group_selected_apis(config);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].name, "Pet Store");
  EXPECT_EQ(groups[1].name, "api");
  // Once, in its first tag's group.
  ASSERT_EQ(groups[0].apis.size(), 3u);
  EXPECT_EQ(groups[0].apis[0]->id, "get-pet");
  EXPECT_EQ(groups[0].tool_names, (std::vector<std::string>{"get_pet_by_id", "add_a_new_pet", "list_pets"}));
}

// A request selecting one operation per entry, each with its tag.
struct Op {
  std::string tag;
  std::optional<std::string> operation_id;
  std::string name = "List pets";
};
GenerationConfig config_of(const std::vector<Op>& ops) {
  GenerationConfig config = read_or_fail(sample_config_json());
  ParsedApi proto = config.spec.collections[0].apis[2];  // list-pets
  config.spec.collections.resize(1);
  auto& apis = config.spec.collections[0].apis;
  apis.clear();
  config.selected_apis.clear();
  for (size_t i = 0; i < ops.size(); ++i) {
    ParsedApi a = proto;
    a.id = "op" + std::to_string(i);
    a.tags = std::vector<std::string>{ops[i].tag};
    a.operation_id = ops[i].operation_id;
    a.name = ops[i].name;
    apis.push_back(a);
    config.selected_apis.push_back(a.id);
  }
  return config;
}

struct Names {
  std::vector<std::string> modules, class_prefixes, env_prefixes, tools;
};
Names names_of(const std::vector<ApiGroup>& groups) {
  Names n;
  for (const auto& g : groups) {
    n.modules.push_back(g.module);
    n.class_prefixes.push_back(g.class_prefix);
    n.env_prefixes.push_back(g.env_prefix);
    n.tools.insert(n.tools.end(), g.tool_names.begin(), g.tool_names.end());
  }
  return n;
}

TEST(Grouping, NamesThatCollideAreMergedOrNumbered) {
  GenerationConfig config = config_of({
      {"Tournaments", "listTournaments"},
      {"tournaments", "list_tournaments"},  // one module, numbered tool
      {"user accounts", "a"},
      {"UserAccounts", "b"},  // two modules, one class prefix
      {"App", "c"},           // the application module's class
      {"Long", std::string(100, 'x')},
      {"Long", std::string(100, 'x') + "y"},
      {"Long", "getWidgetExamples"},  // the framework's own tool
  });
  auto groups = group_selected_apis(config);
  Names n = names_of(groups);
  const auto& names = n.tools;
  EXPECT_EQ(n.modules, (std::vector<std::string>{"tournaments", "user-accounts", "useraccounts", "app", "long"}));
  EXPECT_EQ(n.class_prefixes,
            (std::vector<std::string>{"Tournaments", "UserAccounts", "UserAccounts2", "App2", "Long"}));
  EXPECT_EQ(groups[0].name, "Tournaments");
  ASSERT_EQ(names.size(), 8u);
  EXPECT_EQ(names[7], "get_widget_examples_2");
  EXPECT_EQ(names[0], "list_tournaments");
  EXPECT_EQ(names[1], "list_tournaments_2");
  // Long names are cut to 64 bytes with a hash of the whole name, and stay distinct.
  EXPECT_EQ(names[5].size(), 64u);
  EXPECT_EQ(names[5], std::string(55, 'x') + "_" + short_hash(std::string(100, 'x')));
  EXPECT_NE(names[5], names[6]);
  EXPECT_LE(names[6].size(), 64u);
  // The same document gives the same names.
  auto again = group_selected_apis(config);
  EXPECT_EQ(again[4].tool_names, groups[4].tool_names);
}

TEST(Grouping, ToolNamesArePlainAsciiAndPrefixesDistinct) {
  GenerationConfig config = config_of({
      {"straße", "getStraße"},
      {"strasse", "get_strasse"},  // the same name once transliterated: numbered
      {"Café", std::nullopt, "Liste der Cafés"},
      {"Café", "🧩"},
      {"STRASSE", "x"},  // one module with "strasse"
  });
  auto groups = group_selected_apis(config);
  Names n = names_of(groups);
  EXPECT_EQ(n.modules, (std::vector<std::string>{"straße", "strasse", "café"}));
  EXPECT_EQ(n.env_prefixes, (std::vector<std::string>{"STRASSE", "STRASSE_2", "CAFÉ"}));
  EXPECT_EQ(n.tools, (std::vector<std::string>{"get_strasse", "get_strasse_2", "x", "liste_der_cafes", "tool"}));
  for (const auto& t : n.tools)
    EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    })) << t;

  // Each module reads its own variable, and the example file names both.
  EXPECT_NE(generate_tools_module(groups[1], config).find("process.env.STRASSE_2_BASE_URL"), std::string::npos);
  std::string env = generate_env_example(config);
  EXPECT_NE(env.find("\nSTRASSE_BASE_URL=https://petstore.example.com/v2\n"), std::string::npos) << env;
  EXPECT_NE(env.find("\nSTRASSE_2_BASE_URL=https://petstore.example.com/v2\n"), std::string::npos) << env;
}

}  // namespace
}  // namespace quillory::generate_spec
