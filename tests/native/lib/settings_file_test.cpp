#include "lib/settings_file.h"

#include <gtest/gtest.h>

#include "lib/test_env.h"

using namespace quillory;
using namespace quillory::lib;
using namespace quillory::testing;

namespace {

struct SettingsEnv {
  TempDir home, data;
  ScopedEnv h{"HOME", home.str()};
  ScopedEnv x{"XDG_DATA_HOME", data.str()};
  std::string dir() const { return data / "com.ferrowyn.lumbra"; }
  std::string file() const { return dir() + "/lumbra-settings.json"; }
};

}  // namespace

TEST(SettingsFile, MissingFileIsPermissiveAndCreatesTheFolder) {
  SettingsEnv env;
  EXPECT_EQ(call("get_csp_mode", json::object()), "ok:\"permissive\"");
  EXPECT_TRUE(fs::is_directory(env.dir()));
  EXPECT_FALSE(fs::exists(env.file()));
}

TEST(SettingsFile, WritesTheExactBytes) {
  SettingsEnv env;
  EXPECT_EQ(call("set_csp_mode", {{"mode", "strict"}}), "ok:null");
  EXPECT_EQ(read_file(env.file()), "{\n  \"csp\": \"strict\"\n}");
  EXPECT_EQ(call("get_csp_mode", json::object()), "ok:\"strict\"");
  for (const char* other : {"STRICT", "Strict", "", "permissive", "strict "}) {
    ASSERT_TRUE(set_csp_mode(other).ok());
    EXPECT_EQ(read_file(env.file()), "{\n  \"csp\": \"permissive\"\n}") << other;
  }
  EXPECT_EQ(call("get_csp_mode", json::object()), "ok:\"permissive\"");
}

TEST(SettingsFile, ReadsContents) {
  SettingsEnv env;
  struct Case {
    std::string content;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"csp": "strict", "other": 1})", "strict"},
      {"{\n  \"csp\": \"strict\"\n}", "strict"},
      {R"({"csp": "Strict"})", "permissive"},
      {R"({"csp": 1})", "permissive"},
      {R"({})", "permissive"},
      {"", "permissive"},
      {"not json", "permissive"},
      {R"(["strict"])", "permissive"},
      {R"({"csp": "strict")", "permissive"},  // cut short by a concurrent write
  };
  for (const auto& c : cases) {
    write_file(env.file(), c.content);
    auto r = get_csp_mode();
    ASSERT_TRUE(r.ok()) << c.content << ": " << r.error();
    EXPECT_EQ(r.value(), c.expected) << c.content;
  }
  write_file(env.file(), "{\"csp\": \"strict\xFF\"}");
  auto bad = get_csp_mode();
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "stream did not contain valid UTF-8");
}

TEST(SettingsFile, OsErrorsAreRejectedNotDefaulted) {
  SettingsEnv env;
  // A folder where the file should be.
  fs::create_directories(env.file());
  EXPECT_EQ(call("get_csp_mode", json::object()), "err:Is a directory (os error 21)");
  EXPECT_EQ(call("set_csp_mode", {{"mode", "strict"}}), "err:Is a directory (os error 21)");

  // A file where a parent folder should be: the data folder cannot be created.
  TempDir t;
  write_file(t / "blocker", "x");
  ScopedEnv x("XDG_DATA_HOME", t / "blocker");
  EXPECT_EQ(call("get_csp_mode", json::object()), "err:Not a directory (os error 20)");
  EXPECT_EQ(call("set_csp_mode", {{"mode", "strict"}}), "err:Not a directory (os error 20)");
}

TEST(SettingsFile, DataFolderRule) {
  TempDir home;
  ScopedEnv h("HOME", home.str());
  {
    ScopedEnv x("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(app_data_dir(), home.str() + "/.local/share/com.ferrowyn.lumbra");
    ASSERT_TRUE(set_csp_mode("strict").ok());
    EXPECT_TRUE(fs::exists(home / ".local/share/com.ferrowyn.lumbra/lumbra-settings.json"));
  }
  {
    ScopedEnv x("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(app_data_dir(), home.str() + "/.local/share/com.ferrowyn.lumbra");
    EXPECT_EQ(get_csp_mode().value(), "strict");
  }
  {
    ScopedEnv x("XDG_DATA_HOME", "/abs/data/");
    EXPECT_EQ(app_data_dir(), "/abs/data/com.ferrowyn.lumbra");
  }
}
