/*
 * Checks the search path given to stdio servers, in which earlier entries win. The first tests
 * cover how Node.js version folders are recognised and ordered, newest first. The others lay out
 * version managers' folders in temporary homes and mostly compare the joined string whole, because
 * the order of the entries matters as much as their presence.
 */
#include "mcp/search_path.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "mcp_test_util.h"

namespace quillory::mcp {
namespace {

namespace fs = std::filesystem;

TEST(NodeVersions, CompareTable) {
  struct Case {
    const char* a;
    const char* b;
    bool a_first;
  };
  // The comparison is by number, so 20.11 beats 20.9 although it sorts lower as text. Missing
  // parts count as zero: v20.x.3 loses its x and becomes 20.3.0, equal to v20.3.0. Equal versions
  // give false in both directions, which std::stable_sort needs from its comparator. Repeated
  // leading v's are all skipped, so vv21 reads as 21.
  const Case cases[] = {
      {"v20.11.0", "v18.19.1", true},
      {"v18.19.1", "v20.11.0", false},
      {"v18.19.1", "v9.0.0", true},
      {"v20.11.0", "v20.9.0", true},
      {"v20.9.1", "v20.9.0", true},
      {"v20.x.3", "v20.3.0", false},
      {"v20.3.0", "v20.x.3", false},
      {"v20.x.3", "v20.2.9", true},
      {"vv21", "v20.99.99", true},
      {"v20", "v20.0.0", false},
      // A part that does not read as a 32-bit number is dropped and the next moves up: 2.0.0 vs 1.9.0.
      {"v99999999999.2", "v1.9", true},
      {"v1.9", "v99999999999.2", false},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_node_versions(c.a, c.b), c.a_first) << c.a << " vs " << c.b;
}

TEST(NodeVersions, StableSortNewestFirst) {
  // v20.11.0 and v20.11 compare equal, so the stable sort must leave them in the order given here.
  std::vector<std::string> v = {"v9.0.0", "v18.19.1", "v20.9.0", "v20.11.0", "v20.11"};
  std::stable_sort(v.begin(), v.end(), compare_node_versions);
  EXPECT_EQ(v, (std::vector<std::string>{"v20.11.0", "v20.11", "v20.9.0", "v18.19.1", "v9.0.0"}));
}

TEST(NodeVersions, VersionDirName) {
  test::TempDir home;
  home.mkdir("v20.1.0");
  home.mkdir("lts");
  home.write("v1.0.0", "a file");
  // A link to a directory counts and is known by its own name, not its target's. The dangling link
  // and the plain file are refused although their names look like versions, and lts is refused for
  // its name.
  fs::create_directory_symlink(home.path() / "v20.1.0", home.path() / "v21-link");
  fs::create_symlink(home.path() / "nowhere", home.path() / "v22-dangling");
  EXPECT_EQ(version_dir_name(home.path() / "v20.1.0"), "v20.1.0");
  EXPECT_EQ(version_dir_name(home.path() / "v21-link"), "v21-link");
  EXPECT_EQ(version_dir_name(home.path() / "lts"), std::nullopt);
  EXPECT_EQ(version_dir_name(home.path() / "v1.0.0"), std::nullopt);
  EXPECT_EQ(version_dir_name(home.path() / "v22-dangling"), std::nullopt);
}

// The run of entries that is the same in each layout. They are listed without regard to whether
// the folders exist.
std::string fixed_tail(const std::string& h) {
  return h + "/.volta/bin:" + h + "/.npm-global/bin:" + h +
         "/.local/bin:/snap/bin:/home/linuxbrew/.linuxbrew/bin:" + h + "/.linuxbrew/bin";
}

TEST(StdioSearchPath, EmptyHomeGivesFixedElementsAndInheritedPath) {
  test::TempDir home;
  const std::string h = home.str();
  // In order: the value of $HOME, the account's home folder, the prefix for n if one is set, and
  // the inherited PATH.
  SearchPathInputs in{h, h, std::nullopt, "/inherited/bin:/other"};
  // Nothing exists under this home, so the nvm and cached Node.js entries are absent, yet the
  // fixed entries are there. The inherited path comes last.
  EXPECT_EQ(build_stdio_search_path(in, false), "/usr/local/bin:/usr/bin:/bin:" + h +
                                                    "/.local/share/fnm:" + fixed_tail(h) + ":" + h + "/n/bin:" + h +
                                                    "/.asdf/shims:/inherited/bin:/other");
}

TEST(StdioSearchPath, VersionManagersCacheAndNPrefix) {
  test::TempDir home, account_home;
  const std::string h = home.str();
  // Only the newest nvm version is used. lts has a bin folder but is no version, and v20.9.0 must
  // lose to v20.11.0.
  for (const char* v : {"v18.19.1", "v20.11.0", "v20.9.0", "lts"})
    home.mkdir(std::string(".nvm/versions/node/") + v + "/bin");
  home.mkdir(".local/share/fnm/node-versions/v22.1.0/installation/bin");
  home.mkdir(".local/share/fnm/node-versions/v16.0.0");  // no installation: adds nothing
  home.write(".local/share/fnm/node-versions/stray-file", "");
  // The cached Node.js lives under the home folder, which may differ from $HOME.
  account_home.mkdir(".local/share/quillory/node/empty");  // no bin/node: passed over
  account_home.write(".local/share/quillory/node/node-v20/bin/node", "#!/bin/sh\n");

  SearchPathInputs in{h, account_home.str(), std::string("/opt/n"), "/inherited"};
  // The cached Node.js comes before even the system folders. A set prefix adds /opt/n/bin ahead of
  // the n folder under $HOME and does not replace it.
  std::string expected = account_home.str() +
                         "/.local/share/quillory/node/node-v20/bin:/usr/local/bin:/usr/bin:/bin:" + h +
                         "/.nvm/versions/node/v20.11.0/bin:" + h + "/.local/share/fnm:" + h +
                         "/.local/share/fnm/node-versions/v22.1.0/installation/bin:" + fixed_tail(h) +
                         ":/opt/n/bin:" + h + "/n/bin:" + h + "/.asdf/shims:/inherited";
  EXPECT_EQ(build_stdio_search_path(in, false), expected);
  EXPECT_EQ(newest_nvm_bin(h), h + "/.nvm/versions/node/v20.11.0/bin");
  EXPECT_EQ(fnm_version_bins(h),
            std::vector<std::string>{h + "/.local/share/fnm/node-versions/v22.1.0/installation/bin"});
}

TEST(StdioSearchPath, NewestNvmWithoutBinAddsNothing) {
  test::TempDir home;
  const std::string h = home.str();
  home.mkdir(".nvm/versions/node/v18.19.1/bin");
  home.mkdir(".nvm/versions/node/v20.11.0");  // newest, but no bin: the older one is not tried
  EXPECT_EQ(newest_nvm_bin(h), std::nullopt);
  std::string path = build_stdio_search_path({h, h, std::nullopt, ""}, false);
  // Looks for any nvm entry, so falling back to v18.19.1 would fail here as well.
  EXPECT_EQ(path.find(".nvm"), std::string::npos);
}

TEST(StdioSearchPath, UnsetPathLeavesTrailingColonAndUnsetHomeUsesRawEmptyText) {
  std::string path = build_stdio_search_path({"", "/nonexistent-home", std::nullopt, ""}, false);
  EXPECT_EQ(path.back(), ':');
  // With an empty $HOME the home entries simply start at the root, as in /n/bin. The final colon
  // is the separator before an empty inherited path, and an account home that does not exist adds
  // nothing.
  EXPECT_EQ(path, "/usr/local/bin:/usr/bin:/bin:/.local/share/fnm:" + fixed_tail("") + ":/n/bin:/.asdf/shims:");
}

}  // namespace
}  // namespace quillory::mcp
