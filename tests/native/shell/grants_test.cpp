/*
 * Checks the built-in configuration and the permission rules that go with it. build_app_config
 * yields window settings, component settings and a grants value, which Grants::from_json turns
 * into the set that allows consults by window, page origin and operation. URLs and file paths are
 * judged separately, by functions that take no Grants object. The path test builds a small folder
 * tree with links on disk, since its answers depend on where a path really leads.
 */
#include "shell/grants.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "shell/config.h"

namespace fs = std::filesystem;
using namespace quillory::shell;

// These are the literal values the program is expected to carry, so a change to the configuration,
// the version included, has to be made here too.
TEST(Configuration, WindowMainAndIdentity) {
  auto c = build_app_config();
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->product_name, "Quillory");
  EXPECT_EQ(c->version, "3.1.3");
  EXPECT_EQ(c->identifier, "com.ferrowyn.lumbra");
  const WindowConfig* w = c->window("main");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->title, "Quillory");
  EXPECT_EQ(std::make_pair(w->width, w->height), std::make_pair(1400, 900));
  EXPECT_EQ(std::make_pair(w->min_width, w->min_height), std::make_pair(1000, 700));
  EXPECT_TRUE(w->center);
  EXPECT_TRUE(w->devtools);
  EXPECT_EQ(c->icon_rgba.size(), 4096u);
  // Whole JSON values are compared, so an additional member in a component's settings fails the
  // test as well.
  EXPECT_EQ(c->component("shell"), quillory::json({{"open", true}}));
  EXPECT_EQ(c->component("deep-link"), quillory::json::parse(R"({"desktop":{"schemes":["quillory"]},"mobile":[]})"));
}

TEST(Grants, OnlyGrantedOperationsFromMainAndLocalPages) {
  auto c = build_app_config();
  ASSERT_TRUE(c.ok());
  auto g = Grants::from_json(c->grants);
  ASSERT_TRUE(g.ok()) << g.error();
  // The total changes whenever a distinct operation is granted or withdrawn, so it has to be
  // updated together with the configuration.
  EXPECT_EQ(g->size(), 111u);  // repeated grants count once
  // Window, origin and operation must all fit. The last two rows take event:listen, allowed in the
  // first row, and change one condition each. Names match whole: updater:download_and_install is
  // granted while updater:download is not.
  struct Case {
    const char* window;
    bool local;
    const char* op;
    bool allowed;
  } cases[] = {
      {"main", true, "event:listen", true},      {"main", true, "event:unlisten", true},
      {"main", true, "resources:close", true},   {"main", true, "opener:open_url", true},
      {"main", true, "shell:open", true},        {"main", true, "fs:read_file", true},
      {"main", true, "updater:check", true},     {"main", true, "updater:download_and_install", true},
      {"main", true, "process:restart", true},   {"main", true, "window:set_focus", true},
      {"main", true, "window:set_title", false}, {"main", true, "fs:write_file", false},
      {"main", true, "fs:stat", false},          {"main", true, "shell:execute", false},
      {"main", true, "updater:download", false}, {"main", true, "opener:open_path", false},
      {"other", true, "event:listen", false},    {"main", false, "event:listen", false},
  };
  for (auto& k : cases) EXPECT_EQ(g->allows(k.window, k.local, k.op), k.allowed) << k.window << " " << k.op;
}

TEST(Grants, UrlPatterns) {
  struct Case {
    const char* url;
    bool opener, shell_open;
  } cases[] = {
      {"https://example.com/x", true, true},
      {"http://a.b", true, true},
      {"mailto:someone@x.org", true, true},
      {"tel:12345", true, true},
      {"https://", true, false},
      {"https://a", true, false},
      {"tel:1", true, false},
      {"file:///etc/passwd", false, false},
      {"ftp://host/x", false, false},
      {"-x", false, false},
      {"javascript:alert(1)", false, false},
  };
  for (auto& k : cases) {
    EXPECT_EQ(url_in_opener_scope(k.url), k.opener) << k.url;
    EXPECT_EQ(shell_open_allowed(k.url), k.shell_open) << k.url;
  }
}

TEST(Grants, FileReadScopeIsDirectlyInsideTheCanonicalTempFolder) {
  // The process id keeps test processes that run at the same time out of each other's folders.
  fs::path base = fs::temp_directory_path() / ("quillory-scope-" + std::to_string(getpid()));
  fs::create_directories(base / "tmp" / "sub");
  fs::create_directories(base / "home");
  std::ofstream(base / "tmp" / "zandor_deploy_x.zip") << "zip";
  std::ofstream(base / "tmp" / "sub" / "inner.txt") << "x";
  std::ofstream(base / "home" / "secret") << "s";
  fs::create_symlink(base / "home" / "secret", base / "tmp" / "link");
  fs::create_symlink(base / "tmp", base / "tmp-link");
  std::string tmp = (base / "tmp").string();
  // What counts is the folder that directly holds the resolved path, which must be tmp. So tmp/sub
  // passes although it is a folder, tmp/sub/inner.txt is one level too deep, and tmp itself fails
  // because its parent is base. "/../home/secret" and the link both resolve into home. A relative
  // name is refused.
  struct Case {
    std::string path;
    bool ok;
  } cases[] = {
      {tmp + "/zandor_deploy_x.zip", true},
      {(base / "tmp-link" / "zandor_deploy_x.zip").string(), true},  // the folder itself through a link
      {tmp + "/sub/inner.txt", false},
      {tmp + "/sub", true},
      {(base / "home" / "secret").string(), false},
      {tmp + "/../home/secret", false},
      {tmp + "/link", false},  // a link pointing out of the folder
      {tmp, false},
      {"zandor_deploy_x.zip", false},
  };
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so the clean-up below is still
  // reached.
  for (auto& k : cases) EXPECT_EQ(fs_scope_check(k.path, tmp).ok(), k.ok) << k.path;
  fs::remove_all(base);
}
