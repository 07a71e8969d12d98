/*
 * Checks where Node.js is looked for on Linux and which copy is chosen: one on the machine first,
 * then one unpacked in the program's cache. Each test builds a throwaway folder tree, describes
 * the machine in a NodeEnv from fake_env, and changes that value before calling the locator.
 * Folders therefore have to exist, and variables have to be set, before each lookup. Small scripts
 * stand in for node and npm, so their output and exit codes decide what counts as installed.
 */
#include "project/node_locator.h"

#include <gtest/gtest.h>

#include "project/node_test_util.h"

namespace quillory::project {
namespace {

using namespace testing;

// Rows below HOME are expected under this folder, so it has to be the same home that fake_env puts
// in the environment.
std::string H(const TempDir& t) { return t / "home"; }

TEST(NodeLocator, CandidateFoldersInLookupOrder) {
  TempDir t;
  NodeEnv env = fake_env(t);
  std::string home = H(t);
  for (const auto& d : env.system_dirs) mkdirs(d);
  mkdirs(env.snap_dir);
  // Of these only v20.11.0 is expected. The choice goes by number, 11 over 9, where a plain text
  // comparison would put v20.9.0 last and pick it.
  for (const char* v : {"v18.19.0", "v20.11.0", "v20.9.0"}) mkdirs(home + "/.nvm/versions/node/" + v + "/bin");
  mkdirs(home + "/.nvm/versions/node/not-a-version/bin");
  std::string fnm_versions = home + "/.local/share/fnm/node-versions";
  // Unlike nvm, fnm contributes every version that has installation/bin, not just the newest.
  for (const char* v : {"v16.0.0", "v22.1.0", "v18.0.0"}) mkdirs(fnm_versions + "/" + v + "/installation/bin");
  mkdirs(fnm_versions + "/v10-no-bin/installation");
  write_file(fnm_versions + "/a-file", "");
  for (const char* d : {"/.volta/bin", "/.local/bin", "/n/bin", "/.yarn/bin"}) mkdirs(home + d);
  mkdirs(t / "volta");
  mkdirs(t / "volta/bin");
  mkdirs(t / "pnpm");

  // The fnm rows are expected in the order the folder is listed, not by version, so they are read
  // back from the disk instead of being written out here.
  std::vector<std::string> fnm;
  for (const auto& name : listing(fnm_versions))
    if (name.rfind("v", 0) == 0 && name != "v10-no-bin") fnm.push_back(fnm_versions + "/" + name + "/installation/bin");

  std::vector<std::string> expect = env.system_dirs;
  expect.push_back(home + "/.nvm/versions/node/v20.11.0/bin");
  expect.push_back(home + "/.local/share/fnm");
  expect.insert(expect.end(), fnm.begin(), fnm.end());
  expect.push_back(t / "volta/bin");  // VOLTA_HOME
  expect.push_back(home + "/.volta/bin");
  expect.push_back(home + "/.local/bin");
  expect.push_back(env.snap_dir);
  expect.push_back(home + "/n/bin");
  expect.push_back(t / "pnpm");  // PNPM_HOME
  expect.push_back(home + "/.yarn/bin");

  env.vars.push_back("VOLTA_HOME=" + t.str() + "/volta");
  env.vars.push_back("PNPM_HOME=" + t.str() + "/pnpm");
  env.vars.push_back("FNM_MULTISHELL_PATH=");  // set but empty: dropped by the filter
  // This folder is never created, so the variable adds no row to the expected list.
  env.vars.push_back("N_PREFIX=" + t.str() + "/missing");
  EXPECT_EQ(linux_node_paths(env), expect);
  // The last entry must be the environment's own PATH: the candidate folders go ahead of it.
  EXPECT_EQ(extended_search_path(env).substr(extended_search_path(env).rfind(':')), ":/nonexistent-path");
}

TEST(NodeLocator, CandidateVariants) {
  struct Case {
    const char* name;
    // Both steps are functions because the expected paths depend on the temporary folder, which is
    // created only when the case runs.
    std::function<void(const TempDir&, NodeEnv&)> arrange;
    std::function<std::vector<std::string>(const TempDir&)> expect;
  } cases[] = {
      {"newest nvm without bin gives nothing",
       [](const TempDir& t, NodeEnv&) {
         // The newest version is picked before its bin folder is checked, so v18.19.0 is not used
         // as a fallback although it has one.
         mkdirs(H(t) + "/.nvm/versions/node/v18.19.0/bin");
         mkdirs(H(t) + "/.nvm/versions/node/v20.11.0");
       },
       [](const TempDir&) { return std::vector<std::string>{}; }},
      {"odd version names sort by their numbers",
       [](const TempDir& t, NodeEnv&) {
         // vv20.1.0 wins because its numbers 20, 1, 0 beat 20, 0, 9; the extra letter does not
         // matter.
         for (const char* v : {"v18.x.1", "vv20.1.0", "v20.0.9", "v3"})
           mkdirs(H(t) + "/.nvm/versions/node/" + v + "/bin");
       },
       [](const TempDir& t) { return std::vector<std::string>{H(t) + "/.nvm/versions/node/vv20.1.0/bin"}; }},
      {"empty VOLTA_HOME adds the root /bin", [](const TempDir&, NodeEnv& env) { env.vars.push_back("VOLTA_HOME="); },
       [](const TempDir&) { return std::vector<std::string>{"/bin"}; }},
      {"VOLTA_HOME equal to ~/.volta gives it twice",
       [](const TempDir& t, NodeEnv& env) {
         // The VOLTA_HOME row and the fixed home row are formed separately and duplicates stay in
         // the list.
         mkdirs(H(t) + "/.volta/bin");
         env.vars.push_back("VOLTA_HOME=" + H(t) + "/.volta");
       },
       [](const TempDir& t) {
         return std::vector<std::string>{H(t) + "/.volta/bin", H(t) + "/.volta/bin"};
       }},
      {"FNM_MULTISHELL_PATH and ASDF_DATA_DIR as given",
       [](const TempDir& t, NodeEnv& env) {
         // The fnm folder is taken exactly as the variable gives it, while ASDF_DATA_DIR has
         // /shims added.
         mkdirs(t / "multi");
         mkdirs(t / "asdf/shims");
         env.vars.push_back("FNM_MULTISHELL_PATH=" + t.str() + "/multi");
         env.vars.push_back("ASDF_DATA_DIR=" + t.str() + "/asdf");
         mkdirs(H(t) + "/.local/share/fnm");
       },
       [](const TempDir& t) {
         return std::vector<std::string>{t / "multi", H(t) + "/.local/share/fnm", t / "asdf/shims"};
       }},
  };
  for (const auto& c : cases) {
    TempDir t;
    NodeEnv env = fake_env(t);
    c.arrange(t, env);
    EXPECT_EQ(linux_node_paths(env), c.expect(t)) << c.name;
  }
}

TEST(NodeLocator, WithoutHomeOrPath) {
  TempDir t;
  NodeEnv env = fake_env(t);
  env.vars = {"LANG=C"};  // neither HOME nor PATH
  // The HOME rows are formed from the empty text; none of them exists at the root here.
  EXPECT_EQ(linux_node_paths(env), std::vector<std::string>{});
  // With no candidate and no PATH the result is empty, without a lone separator.
  EXPECT_EQ(extended_search_path(env), "");
  env.system_dirs = {"/bin"};
  // One existing candidate is enough to bring the colon, even though the PATH after it is empty.
  EXPECT_EQ(extended_search_path(env), "/bin:");
  // The cache folder falls back to the account database's home.
  EXPECT_EQ(node_cache_dir(env).ok(), false);
  EXPECT_EQ(node_cache_dir(env).error(), "Could not determine cache directory");
  env.passwd_home = "/home/someone";
  EXPECT_EQ(node_cache_dir(env).value(), "/home/someone/.local/share/quillory/node");
  // A HOME that is set but empty counts as missing here, so the account's home is used again.
  env.vars = {"HOME="};
  EXPECT_EQ(node_cache_dir(env).value(), "/home/someone/.local/share/quillory/node");
}

TEST(NodeLocator, PathListFormatting) {
  EXPECT_EQ(format_path_list({}), "[]");
  EXPECT_EQ(format_path_list({"/a", "/b \"q\" \\x"}), R"(["/a", "/b \"q\" \\x"])");
}

TEST(NodeLocator, FindsSystemNodeThroughTheCandidates) {
  TempDir t;
  NodeEnv env = fake_env(t);
  // node in a later candidate (nvm) only: found because the lookup uses the child's PATH.
  std::string nvm_bin = H(t) + "/.nvm/versions/node/v20.11.0/bin";
  // The padding around the version must be trimmed from the reported value.
  write_tool(nvm_bin + "/node", "  v20.11.0 \n");
  write_tool(nvm_bin + "/npm", "10.2.4");
  // A working cached copy is present too, so bundled being false below shows that the machine's
  // node wins.
  make_install(cache_dir(t) + "/node-v20.11.0-linux-x64", "v20.11.0");
  NodejsStatus s = find_node(env);
  EXPECT_TRUE(s.installed);
  EXPECT_FALSE(s.bundled);
  EXPECT_EQ(s.version, "v20.11.0");
  EXPECT_EQ(s.npm_version, "10.2.4");
  EXPECT_EQ(s.path, "node");
  EXPECT_EQ(dump_safe(to_ojson(s)),
            R"({"installed":true,"bundled":false,"version":"v20.11.0","npm_version":"10.2.4","path":"node"})");

  // npm failing or missing: installed, no npm version.
  write_tool(nvm_bin + "/npm", "oops", 1);
  // npm prints text but exits with 1, so its output is not taken as a version.
  EXPECT_EQ(check_system_node(env).npm_version, std::nullopt);
  fs::remove(nvm_bin + "/npm");
  EXPECT_TRUE(check_system_node(env).installed);
  EXPECT_EQ(check_system_node(env).npm_version, std::nullopt);
}

TEST(NodeLocator, FallsBackToTheCache) {
  TempDir t;
  NodeEnv env = fake_env(t);
  mkdirs(env.system_dirs[1]);
  write_tool(env.system_dirs[1] + "/node", "v18.0.0", 1);  // a system node that fails counts as none
  std::string cache = cache_dir(t);
  mkdirs(cache + "/one");
  mkdirs(cache + "/two");
  write_file(cache + "/node-v20.11.0-linux-x64.tar.gz", "left-over archive");
  // The listing order decides which installation is tried first, so the broken and working roles
  // are given out by position, not by name.
  auto order = listing(cache);
  std::vector<std::string> dirs;
  for (const auto& n : order)
    if (n != "node-v20.11.0-linux-x64.tar.gz") dirs.push_back(n);
  // The first listed installation is broken; the second works but has no npm.
  make_install(cache + "/" + dirs[0], "v1.0.0", 2, "");
  make_install(cache + "/" + dirs[1], "v20.11.0", 0, "");

  NodejsStatus s = find_node(env);
  EXPECT_TRUE(s.installed);
  EXPECT_TRUE(s.bundled);
  EXPECT_EQ(s.version, "v20.11.0");
  EXPECT_EQ(s.npm_version, std::nullopt);
  EXPECT_EQ(s.path, cache + "/" + dirs[1]);
  // The tool paths need npm; the bin folder only node, and the broken one still has it.
  EXPECT_EQ(cached_node_paths(env).has_value(), false);
  // No node is run for this answer, so the first listed folder wins even though its node exits
  // with 2.
  EXPECT_EQ(cached_node_bin_dir(env), cache + "/" + dirs[0] + "/bin");

  // A cached npm is a node script: it runs with its own bin folder first on PATH.
  write_tool(cache + "/" + dirs[1] + "/bin/npm", "10.2.4", 0, "command -v node >/dev/null 2>&1 || exit 127\n");
  EXPECT_EQ(find_node(env).npm_version, "10.2.4");
  // The second folder now has npm, which makes it the one that supplies the tool paths.
  auto paths = cached_node_paths(env);
  ASSERT_TRUE(paths.has_value());
  EXPECT_EQ(paths->node, cache + "/" + dirs[1] + "/bin/node");
  EXPECT_EQ(paths->npx, cache + "/" + dirs[1] + "/bin/npx");
}

TEST(NodeLocator, NothingFound) {
  TempDir t;
  NodeEnv env = fake_env(t);
  // Absent values appear as null; the keys are not left out.
  EXPECT_EQ(dump_safe(to_ojson(find_node(env))),
            R"({"installed":false,"bundled":false,"version":null,"npm_version":null,"path":null})");
  EXPECT_EQ(check_cached_node(env), std::nullopt);
  EXPECT_EQ(cached_node_bin_dir(env), std::nullopt);
  env.vars = {};
  EXPECT_FALSE(find_node(env).installed);  // no home at all
}

TEST(NodeLocator, VersionFromOutput) {
  EXPECT_EQ(version_from_output(Result<Captured>(Captured{0, " v1.2.3\n", ""})), "v1.2.3");
  // The byte ff is not valid UTF-8 and becomes the replacement character, encoded as EF BF BD.
  EXPECT_EQ(version_from_output(Result<Captured>(Captured{0, "bad \xff\n", ""})), "bad \xEF\xBF\xBD");
  // A failing exit code discards the output even when it looks like a version.
  EXPECT_EQ(version_from_output(Result<Captured>(Captured{1, "v1", ""})), std::nullopt);
  EXPECT_EQ(version_from_output(Result<Captured>::err("No such file or directory (os error 2)")), std::nullopt);
}

}  // namespace
}  // namespace quillory::project
