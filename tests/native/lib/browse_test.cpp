/*
 * Runs directory browsing, lexical parent lookup and project detection against small trees in
 * temporary folders. Whole JSON records are compared as text where key order matters, and names
 * pulled from a listing where only the sorting does. Table-driven tests pair an argument with its
 * expected value or exact error text. The test of tilde paths also changes HOME and the working
 * directory of the process, so it has to restore the directory at its end.
 */
#include "lib/browse.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/project_folder.h"
#include "lib/test_env.h"

using namespace quillory;
using namespace quillory::lib;
using namespace quillory::testing;

namespace {

// Keeps the listing's own order, so one comparison covers both which entries appear and how they
// are sorted.
std::vector<std::string> names(const ojson& listing) {
  std::vector<std::string> out;
  for (const auto& e : listing["contents"]) out.push_back(e["name"].get<std::string>());
  return out;
}

// Creates missing parents too and accepts a folder that already exists, so a nested path takes one
// call.
void mkdir_p(const std::string& p) { fs::create_directories(p); }

}  // namespace

TEST(Browse, ProjectsFirstThenFoldersThenNamesHiddenSkipped) {
  TempDir t;
  write_file(t / "b.txt", "x");
  mkdir_p(t / "A");
  // Nothing else creates folder c, so write_file has to make it. The quoted dependency turns c
  // into a project, which puts it ahead of A although "a" sorts before "c".
  write_file(t / "c/package.json", R"({"dependencies": {"@ferrowyn/core": "^1"}})");
  mkdir_p(t / ".hidden");
  mkdir_p(t / "node_modules");
  mkdir_p(t / "dist");
  write_file(t / ".env", "A=1");
  // The expected parent "/tmp" holds only while TempDir creates its folders directly under /tmp.
  auto r = browse_directory(t.str());
  ASSERT_TRUE(r.ok()) << r.error();
  // Whole record: key order is part of the answer.
  std::string dir = t.str();
  // One line per entry of the listing.
  // clang-format off
  EXPECT_EQ(dump_safe(r.value()),
            R"({"current_path":")" + dir + R"(","parent_path":"/tmp","contents":[)" +
                R"({"name":"c","path":")" + dir + R"(/c","is_dir":true,"is_zandor_project":true},)" +
                R"({"name":"A","path":")" + dir + R"(/A","is_dir":true,"is_zandor_project":false},)" +
                R"({"name":"b.txt","path":")" + dir + R"(/b.txt","is_dir":false,"is_zandor_project":false}]})");
  // clang-format on
}

// Names are lower-cased first and then compared byte by byte. Unchanged, Ärmel (C3 84) would
// precede ärger (C3 A4); lower-cased, both begin with C3 A4 and "rg" comes before "rm".
TEST(Browse, NameOrderIsUnicodeLowerCaseBytes) {
  TempDir t;
  for (const char* n : {"Zeta", "alpha", "abc", "ab", "\xC3\x84rmel" /* Ärmel */, "\xC3\xA4rger" /* ärger */, "Dist",
                        "DIST.md", "nodE_modules"})
    mkdir_p(t / n);
  // As a plain name aa.txt would come before ab; it lands after all folders because the folder
  // test outranks the name.
  write_file(t / "zz.txt", "");
  write_file(t / "aa.txt", "");
  auto r = browse_directory(t.str());
  ASSERT_TRUE(r.ok()) << r.error();
  // Only the exact names are skipped; Ärmel sorts after ärger once lower-cased.
  std::vector<std::string> expected = {"ab",   "abc",          "alpha",        "Dist",   "DIST.md", "nodE_modules",
                                       "Zeta", "\xC3\xA4rger", "\xC3\x84rmel", "aa.txt", "zz.txt"};
  EXPECT_EQ(names(r.value()), expected);
  // Lower-casing may change the first byte of a letter as well: CE A3 becomes CF 83.
  EXPECT_EQ(unicode_lower("\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91"), "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1");
}

TEST(Browse, TildeFormsAndErrorsNameTheArgument) {
  TempDir home;
  ScopedEnv env("HOME", home.str());
  mkdir_p(home / "projects/p1");
  write_file(home / "file.txt", "x");
  TempDir cwd;
  // A folder literally named "~projects" in the working directory tells a relative path apart from
  // the projects folder under HOME.
  mkdir_p(cwd / "~projects/inside");
  std::string old_cwd = fs::current_path().string();
  ASSERT_EQ(::chdir(cwd.str().c_str()), 0);

  struct Case {
    std::string arg;
    std::string current;  // or the error text
    bool ok;
  };
  // Error texts quote the argument as given, not the expanded path. In the "~//" case a working
  // folder /tmp/x gives "~//tmp/x", whose rest after "~/" is the absolute "/tmp/x". The explicit
  // length 9 keeps the zero byte in the string; without it the argument would end at "/tmp", which
  // exists.
  const Case cases[] = {
      {"", home.str(), true},
      {"~", home.str(), true},
      {"~/", home.str() + "/", true},
      {"~/projects", home.str() + "/projects", true},
      {"~//" + cwd.str().substr(1), cwd.str(), true},  // a rest starting with "/" replaces the home folder
      {"~projects", "~projects", true},                // relative to the working folder, not expanded
      {"~/nope", "Directory does not exist: ~/nope", false},
      {"~/file.txt", "Path is not a directory: ~/file.txt", false},
      {"/nonexistent/quillory", "Directory does not exist: /nonexistent/quillory", false},
      {std::string("/tmp\0/etc", 9), "Directory does not exist: " + std::string("/tmp\0/etc", 9), false},
  };
  for (const auto& c : cases) {
    auto r = browse_directory(c.arg);
    if (c.ok) {
      ASSERT_TRUE(r.ok()) << c.arg << ": " << r.error();
      EXPECT_EQ(r.value()["current_path"], c.current) << c.arg;
    } else {
      ASSERT_FALSE(r.ok()) << c.arg;
      EXPECT_EQ(r.error(), c.current);
    }
  }
  // The trailing slash stays in current_path but must not double in the entry paths or count as a
  // level for the parent. The folder projects is entry 0 because file.txt sorts behind it.
  auto listed = browse_directory("~/");
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed.value()["contents"][0]["path"], home.str() + "/projects");
  EXPECT_EQ(listed.value()["parent_path"], "/tmp");
  EXPECT_EQ(names(browse_directory("~projects").value()), std::vector<std::string>{"inside"});
  EXPECT_EQ(get_home_dir().value(), home.str());
  ASSERT_EQ(::chdir(old_cwd.c_str()), 0);
}

// Parents are worked out from the text alone, so the paths need not exist. The root has no parent
// (nullopt), whereas a single relative name has an empty one; callers must keep the two apart.
TEST(Browse, LexicalParents) {
  struct Case {
    std::string path;
    std::optional<std::string> parent;
  };
  const Case cases[] = {
      {"/", std::nullopt},    {"//", std::nullopt},  {"/home", "/"},
      {"/home/u", "/home"},   {"/home/u/", "/home"}, {"/home//u", "/home"},
      {"/home/u/.", "/home"}, {"a/b", "a"},          {"a", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(lexical_parent(c.path), c.parent) << c.path;
  auto root = browse_directory("/");
  ASSERT_TRUE(root.ok());
  EXPECT_TRUE(root.value()["parent_path"].is_null());
  EXPECT_EQ(root.value()["current_path"], "/");
  // The root already ends in a slash, so joining must not add another: "/tmp", not "//tmp". Its
  // contents differ between machines, hence only the form of the paths is checked.
  for (const auto& e : root.value()["contents"])
    EXPECT_EQ(e["path"].get<std::string>(), "/" + e["name"].get<std::string>());
}

TEST(Browse, SymbolicLinksFollowTheirTarget) {
  TempDir t;
  write_file(t / "real/package.json", R"({"name": "ferrowyn"})");
  fs::create_directory_symlink(t / "real", t / "link");
  fs::create_symlink(t / "gone", t / "dangling");
  auto r = browse_directory(t.str());
  ASSERT_TRUE(r.ok());
  // Keyed by name so the checks do not depend on sorting. An entry missing from the listing would
  // read as null here and fail against false, so the dangling link is also proved to be listed.
  ojson by_name;
  for (const auto& e : r.value()["contents"]) by_name[e["name"].get<std::string>()] = e;
  EXPECT_EQ(by_name["link"]["is_dir"], true);
  EXPECT_EQ(by_name["link"]["is_zandor_project"], true);
  EXPECT_EQ(by_name["dangling"]["is_dir"], false);
  EXPECT_EQ(by_name["dangling"]["is_zandor_project"], false);
}

TEST(ProjectFolder, QuotedNameAnywhereInUtf8Text) {
  struct Case {
    std::string package_json;
    bool expected;
  };
  // The match is a case-sensitive text search, not a JSON lookup: the bare name or the name with
  // "/core" must stand between two quotes of the same kind. That is why text that is not JSON can
  // pass, while a "-cli" suffix or mismatched quotes fail. One invalid UTF-8 byte rejects the
  // whole text.
  const Case cases[] = {
      {R"({"name": "ferrowyn"})", true},
      {R"({"dependencies": {"@ferrowyn/core": "^1.0.0"}})", true},
      {R"({"description": "built with 'ferrowyn'"})", true},
      {"{'@ferrowyn/core'", true},
      {"not json at all \"ferrowyn\"", true},
      {R"({"devDependencies": {"ferrowyn-cli": "1"}})", false},
      {R"({"name": "Ferrowyn"})", false},
      {R"({"name": "@ferrowyn/cli"})", false},
      {R"({"name": "ferrowyn'})", false},
      {"\"ferrowyn\" \xFF", false},  // not UTF-8
      {"", false},
  };
  for (const auto& c : cases) {
    TempDir t;
    write_file(t / "package.json", c.package_json);
    EXPECT_EQ(is_ferrowyn_project(t.str()), c.expected) << c.package_json;
  }
  TempDir none;
  EXPECT_FALSE(is_ferrowyn_project(none.str()));
  mkdir_p(none / "package.json");  // a folder in the file's place
  EXPECT_FALSE(is_ferrowyn_project(none.str()));
}

// The three answers are independent: is_valid needs the quoted name and src/index.ts, has_widgets
// needs src/widgets to be a folder, and project_name needs parseable JSON with a string name. A
// missing folder yields the same record with false and null, not an error.
TEST(ValidateProject, Cases) {
  TempDir t;
  EXPECT_EQ(dump_safe(validate_project(t / "missing")),
            R"({"is_valid":false,"has_widgets":false,"project_name":null})");

  write_file(t / "full/package.json", R"({"name": "calc", "dependencies": {"@ferrowyn/core": "1"}})");
  write_file(t / "full/src/index.ts", "");
  mkdir_p(t / "full/src/widgets");
  EXPECT_EQ(dump_safe(validate_project(t / "full")), R"({"is_valid":true,"has_widgets":true,"project_name":"calc"})");

  // No src/index.ts: not valid, the other two still reported.
  write_file(t / "noindex/package.json", R"({"name": "half", "x": "ferrowyn"})");
  mkdir_p(t / "noindex/src/widgets");
  EXPECT_EQ(dump_safe(validate_project(t / "noindex")),
            R"({"is_valid":false,"has_widgets":true,"project_name":"half"})");

  // Not JSON: no name, but the quoted-name test still passes.
  write_file(t / "broken/package.json", "{ \"name\": \"ferrowyn\", ");
  write_file(t / "broken/src/index.ts", "");
  write_file(t / "broken/src/widgets", "a file, not a folder");
  EXPECT_EQ(dump_safe(validate_project(t / "broken")), R"({"is_valid":true,"has_widgets":false,"project_name":null})");

  write_file(t / "numname/package.json", R"({"name": 5})");
  EXPECT_EQ(dump_safe(validate_project(t / "numname")),
            R"({"is_valid":false,"has_widgets":false,"project_name":null})");

  // The same question asked through the command layer must give the same JSON text, preceded by
  // "ok:".
  EXPECT_EQ(call("validate_project", {{"path", t / "full"}}),
            R"(ok:{"is_valid":true,"has_widgets":true,"project_name":"calc"})");
}
