// Names derived from an API description, including non-ASCII text and the
// two guards that keep generated identifiers valid TypeScript.
#include "generate_spec/identifiers.h"

#include <gtest/gtest.h>

namespace quillory::generate_spec {
namespace {

// Checks how free text from an API description becomes tool, method, module, class and environment
// names. Each test walks a table of inputs and expected results and prints the input on a
// mismatch, since one failed row does not stop the others. Tool and method names are checked as a
// chain, because method_name works on the result of tool_name.
TEST(Identifiers, CaseAndSanitizeTable) {
  struct Row {
    const char *in, *snake, *pascal, *sanitized;
  };
  // Snake and Pascal case drop separators, while sanitizing puts "_" in their place: "a$b" gives
  // "ab", "AB" and "a_b". Only sanitizing guards the first character, so "2fa-code" stays
  // "2fa_code" in snake case but becomes "_2fa_code" when sanitized.
  const Row rows[] = {
      {"", "tool", "Api", ""},
      {"__", "tool", "Api", "__"},
      {"JSONData", "j_s_o_n_data", "JSONData", "JSONData"},
      {"a$b", "ab", "AB", "a_b"},
      {"-Users-", "users", "Users", "_Users_"},
      {"user accounts", "user_accounts", "UserAccounts", "user_accounts"},
      {"2fa-code", "2fa_code", "2faCode", "_2fa_code"},
      {"a b", "a_b", "AB", "a_b"},
      {"x²", "x²", "X²", "x²"},
      {"²x", "²x", "²x", "_²x"},
      {"listUsers", "list_users", "ListUsers", "listUsers"},
      {"Café", "café", "Café", "Café"},
      {"straße", "straße", "Straße", "straße"},
      {"ßa", "ßa", "Sa", "ßa"},  // a per-character mapping takes the first of "SS"
      {"Über uns", "über_uns", "ÜberUns", "Über_uns"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(to_snake_case(r.in), r.snake) << r.in;
    EXPECT_EQ(to_pascal_case(r.in), r.pascal) << r.in;
    EXPECT_EQ(sanitize_identifier(r.in), r.sanitized) << r.in;
  }
}

TEST(Identifiers, ModuleNamesTable) {
  struct Row {
    const char *group, *module, *cls, *scheme, *env;
  };
  // Separators are not merged: in "Orders (beta)" the space and the bracket give two hyphens,
  // "orders--beta". The module name loses its outer separators, but the environment prefix keeps
  // them, as in "ORDERS__BETA_". The scheme is only lower-cased.
  const Row rows[] = {
      {"api", "api", "Api", "api", "API"},
      {"Pet Store", "pet-store", "PetStore", "pet store", "PET_STORE"},
      {"user_accounts", "user-accounts", "UserAccounts", "user_accounts", "USER_ACCOUNTS"},
      {"Orders (beta)", "orders--beta", "OrdersBeta", "orders (beta)", "ORDERS__BETA_"},
      {"my_API", "my-api", "MyAPI", "my_api", "MY_API"},
      {"Bob's API", "bob-s-api", "BobSAPI", "bob's api", "BOB_S_API"},
      {"Café", "café", "Café", "café", "CAFÉ"},
      {"Über", "über", "Über", "über", "ÜBER"},
      {"straße", "straße", "Straße", "straße", "STRASSE"},
      // Passed to the framework's tool as an argument: never read as an option.
      {"🧩 Change requests", "change-requests", "ChangeRequests", "🧩 change requests", "__CHANGE_REQUESTS"},
      {"-internal-", "internal", "Internal", "-internal-", "_INTERNAL_"},
      // No letter or digit at all: a stable name of its own.
      {"", "group-811c9dc5", "Api", "", ""},
      {"🧩", "group-HASH", "Api", "🧩", "_"},
      // A leading digit would not make a valid class or property name.
      {"3D Secure", "3d-secure", "_3DSecure", "3d secure", "_3D_SECURE"},
  };
  for (const Row& r : rows) {
    std::string module = r.module;
    // "group-HASH" is a marker for a name computed here. The row for the empty group spells its
    // hash out, so a change of the hash still shows there.
    if (module == "group-HASH") module = "group-" + short_hash(r.group);
    EXPECT_EQ(module_name(r.group), module) << r.group;
    EXPECT_EQ(class_prefix(r.group), r.cls) << r.group;
    EXPECT_EQ(resource_scheme(r.group), r.scheme) << r.group;
    EXPECT_EQ(env_prefix(r.group), r.env) << r.group;
  }
}

// The id stays optional because an absent id and an empty one lead to different names.
ParsedApi api(std::optional<std::string> operation_id, std::string name, std::string method, std::string path) {
  ParsedApi a;
  a.operation_id = std::move(operation_id);
  a.name = std::move(name);
  a.method = std::move(method);
  a.path = std::move(path);
  return a;
}

TEST(Identifiers, ToolAndMethodNames) {
  struct Row {
    ParsedApi api;
    const char *tool, *method;
  };
  // An operation id wins even when it is empty: "" gives "tool" although the name is "Get user".
  // Without an id the name is used if it starts with a letter; otherwise the method and path are
  // joined, so " lead" with GET /users/{id}/posts gives "get_users_id_posts".
  const Row rows[] = {
      {api("listUsers", "x", "GET", "/"), "list_users", "listUsers"},
      {api("get-user.byId", "x", "GET", "/"), "get_user_by_id", "getUserById"},
      {api("", "Get user", "GET", "/users"), "tool", "tool"},
      {api(std::nullopt, "Get user by ID", "GET", "/"), "get_user_by_i_d", "getUserByID"},
      {api(std::nullopt, "123 go", "POST", "/"), "post", "post"},
      {api(std::nullopt, "(beta) list", "GET", "/beta/list"), "get_beta_list", "getBetaList"},
      {api(std::nullopt, " lead", "GET", "/users/{id}/posts"), "get_users_id_posts", "getUsersIdPosts"},
      {api(std::nullopt, "", "GET", "/a//b////c"), "get_a_b_c", "getABC"},
      {api(std::nullopt, "", "DELETE", "{x}"), "delete_x", "deleteX"},
      // A method that starts with a digit gets "_"; "constructor" would be the class's constructor.
      {api("2faVerify", "x", "GET", "/"), "2fa_verify", "_2faVerify"},
      {api("constructor", "x", "GET", "/"), "constructor", "constructorTool"},
      {api("___", "x", "GET", "/"), "tool", "tool"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(tool_name(r.api), r.tool) << r.api.name << " " << r.api.path;
    // The method name is built from the tool name, not from the API: "Get user by ID" becomes
    // "get_user_by_i_d" and from there "getUserByID".
    EXPECT_EQ(method_name(tool_name(r.api)), r.method) << r.api.name;
  }
  EXPECT_EQ(method_name("get_user_by_id"), "getUserById");
  // tool_name turns "___" into "tool", so this fallback, "handle", is reached here by calling
  // method_name directly.
  EXPECT_EQ(method_name("__"), "handle");
  EXPECT_EQ(method_name("GET_users"), "getUsers");
}

TEST(Identifiers, AsciiNames) {
  // Letters are spelled out in plain ones, possibly several for one: "ß" gives "ss" and the "ﬁ"
  // ligature "fi". A hyphen survives, and a text with nothing left falls back to "tool".
  const std::pair<const char*, const char*> rows[] = {
      {"list_users", "list_users"},  // already plain: unchanged
      {"café_straße", "cafe_strasse"},
      {"über_uns", "uber_uns"},
      {"пользователи", "polzovateli"},
      {"中文", "zhong_wen"},
      {"x²", "x2"},
      {"ﬁle-ω", "file-o"},
      {"a🧩b", "ab"},  // no plain form: dropped
      {"🧩", "tool"},
      {"", "tool"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(ascii_name(in), out) << in;
}

}  // namespace
}  // namespace quillory::generate_spec
