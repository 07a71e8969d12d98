/*
 * Exercises the stored CSP mode on a real file in a temporary data folder, both through dispatched
 * commands and through direct calls. The tests cover what a read makes of missing, odd or broken
 * content, and what a save leaves on disk when it succeeds, fails at a chosen step or is killed
 * half way. The folder is found through environment variables, so a test sets those up before its
 * first call. Failures are injected by swapping the file operations for the length of a scope.
 */
#include "lib/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "common/atomic_file.h"
#include "common/failing_file_ops.h"
#include "lib/test_env.h"

using namespace quillory;
using namespace quillory::lib;
using namespace quillory::testing;

namespace {

// The order of the members matters. The folders are created first because the environment entries
// take their paths from them, and destruction runs in reverse, so the entries go before the
// folders they name.
struct SettingsEnv {
  TempDir home, data;
  ScopedEnv h{"HOME", home.str()};
  ScopedEnv x{"XDG_DATA_HOME", data.str()};
  std::string dir() const { return data / "com.ferrowyn.lumbra"; }
  std::string file() const { return dir() + "/lumbra-settings.json"; }
};

}  // namespace

// Reading has a side effect, creating the data folder, but it does not write a default file.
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
  // Only the exact text "strict" turns the mode on. Other input is not refused; it is stored as
  // "permissive", whatever its case or spacing.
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
  // A text value other than "strict" in a well-formed file reads as permissive, and further
  // members are ignored. A broken file is different and gives an error, as the next test shows.
  const Case cases[] = {
      {R"({"csp": "strict", "other": 1})", "strict"},
      {"{\n  \"csp\": \"strict\"\n}", "strict"},
      {R"({"csp": "Strict"})", "permissive"},
      {R"({"csp": ""})", "permissive"},
  };
  for (const auto& c : cases) {
    write_file(env.file(), c.content);
    auto r = get_csp_mode();
    ASSERT_TRUE(r.ok()) << c.content << ": " << r.error();
    EXPECT_EQ(r.value(), c.expected) << c.content;
  }
}

// A file that is there but says nothing readable is never taken for
// "permissive": the call names the file and the cause.
TEST(SettingsFile, AnUnreadableFileIsReportedNotGuessed) {
  SettingsEnv env;
  const std::string prefix = "err:Cannot read the settings file " + env.file() + ": ";
  struct Case {
    std::string content;
    std::string cause;
  };
  // The unclosed object is 16 characters long, so its end is reported at column 17. The last case
  // is all blanks, like the second one, but is reported for its 50 * 1024 * 1024 = 52428800 bytes,
  // so the size is judged before the content.
  const Case cases[] = {
      {"", "it is empty"},
      {" \n", "it is empty"},
      {R"({"csp": "strict")",
       "it is not valid JSON: parse error at line 1, column 17: syntax error while parsing object "
       "- unexpected end of input; expected '}'"},
      {"not json",
       "it is not valid JSON: parse error at line 1, column 2: syntax error while parsing value - invalid "
       "literal; last read: 'no'"},
      {R"({"csp": 1})", "it is not an object with a text member \"csp\""},
      {R"({})", "it is not an object with a text member \"csp\""},
      {R"(["strict"])", "it is not an object with a text member \"csp\""},
      {"{\"csp\": \"strict\xFF\"}", "stream did not contain valid UTF-8"},
      {std::string(50 * 1024 * 1024, ' '), "it is 52428800 bytes, far more than a settings file holds"},
  };
  for (const auto& c : cases) {
    write_file(env.file(), c.content);
    // The message is cut to 40 characters, which keeps a failure on the 50 MiB case from flooding
    // the output.
    EXPECT_EQ(call("get_csp_mode", json::object()), prefix + c.cause) << c.content.substr(0, 40);
  }
  fs::remove(env.file());
  fs::create_directories(env.file());
  EXPECT_EQ(call("get_csp_mode", json::object()), prefix + "Is a directory (os error 21)");
}

// The window's documents follow the stored mode; an unreadable file is no answer either way.
TEST(SettingsFile, StoredStrictModeFollowsTheFile) {
  SettingsEnv env;
  // The result has three states, and a missing file counts as a definite false. Only a file that
  // is there but cannot be understood gives no value.
  EXPECT_EQ(stored_strict_mode(), false);
  ASSERT_TRUE(set_csp_mode("strict").ok());
  EXPECT_EQ(stored_strict_mode(), true);
  ASSERT_TRUE(set_csp_mode("permissive").ok());
  EXPECT_EQ(stored_strict_mode(), false);
  write_file(env.file(), R"({"csp": "stri)");
  EXPECT_EQ(stored_strict_mode(), std::nullopt);
}

// Saving over a file that could not be read keeps that file beside it first.
TEST(SettingsFile, AnUnreadableFileIsKeptBeforeItIsReplaced) {
  SettingsEnv env;
  // Too large to be read as settings, yet the kept copy must still hold every byte of it.
  const std::string big = "{" + std::string(50 * 1024 * 1024, ' ');
  write_file(env.file(), big);
  EXPECT_EQ(call("set_csp_mode", {{"mode", "strict"}}), "ok:null");
  EXPECT_EQ(read_file(env.file()), "{\n  \"csp\": \"strict\"\n}");
  EXPECT_EQ(read_file(env.file() + ".bad"), big);

  // A second bad file does not take the first one's place.
  write_file(env.file(), "{\"csp\": \"str");
  ASSERT_TRUE(set_csp_mode("permissive").ok());
  EXPECT_EQ(read_file(env.file() + ".bad"), big);
  EXPECT_EQ(read_file(env.file() + ".bad.1"), "{\"csp\": \"str");
  EXPECT_EQ(get_csp_mode().value(), "permissive");

  // A readable file is simply replaced, with no copy.
  ASSERT_TRUE(set_csp_mode("strict").ok());
  EXPECT_FALSE(fs::exists(env.file() + ".bad.2"));
}

TEST(SettingsFile, AFailedSaveLeavesTheFileAsItWas) {
  SettingsEnv env;
  ASSERT_TRUE(set_csp_mode("strict").ok());
  // Covers a failure while writing, while flushing and while putting the finished file in place;
  // in each case the old content must survive.
  for (Step step : {Step::Write, Step::Flush, Step::Rename}) {
    // Declared before the scope that refers to it, so the scope ends first and does not outlive
    // the operations it uses.
    FailingFileOps ops(step);
    ScopedFileOps scope(ops);
    EXPECT_EQ(call("set_csp_mode", {{"mode", "permissive"}}),
              "err:Cannot save the settings file " + env.file() + ": No space left on device (os error 28)")
        << step_name(step);
    EXPECT_EQ(read_file(env.file()), "{\n  \"csp\": \"strict\"\n}") << step_name(step);
  }
  EXPECT_EQ(get_csp_mode().value(), "strict");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(env.dir())) names.push_back(e.path().filename().string());
  // A leftover temporary file from any of the three failed saves would appear as an extra name
  // here.
  EXPECT_EQ(names, std::vector<std::string>{"lumbra-settings.json"}) << "no temporary file is left";

  // An unreadable file whose save fails is kept once, and kept again by the same name.
  write_file(env.file(), "garbage");
  {
    FailingFileOps ops(Step::Rename);
    ScopedFileOps scope(ops);
    EXPECT_FALSE(set_csp_mode("strict").ok());
  }
  EXPECT_EQ(read_file(env.file()), "garbage");
  EXPECT_EQ(read_file(env.file() + ".bad"), "garbage");
  // The kept bytes are a file of their own: what an editor then writes in
  // place into the settings file leaves them as they were.
  struct stat file_st {
  }, bad_st{};
  ASSERT_EQ(::stat(env.file().c_str(), &file_st), 0);
  ASSERT_EQ(::stat((env.file() + ".bad").c_str(), &bad_st), 0);
  // Different inode numbers and a link count of 1 rule out a hard link, through which a later edit
  // of the settings file would also change the kept copy.
  EXPECT_NE(file_st.st_ino, bad_st.st_ino);
  EXPECT_EQ(bad_st.st_nlink, 1u);
  { std::ofstream(env.file(), std::ios::in | std::ios::out) << "GARBAGE"; }
  // Opening with in and out together does not truncate or replace the file, so the write above
  // went into the same inode. GARBAGE is as long as the old text and covers it fully.
  EXPECT_EQ(read_file(env.file() + ".bad"), "garbage");
  { std::ofstream(env.file(), std::ios::in | std::ios::out) << "garbage"; }
  // The old bytes were put back just before, so this save meets an unreadable file whose copy
  // already exists and has no need for a second one.
  ASSERT_TRUE(set_csp_mode("strict").ok());
  EXPECT_FALSE(fs::exists(env.file() + ".bad.1")) << "the same bytes are kept once";
  EXPECT_EQ(read_file(env.file() + ".bad"), "garbage");
}

// What killed saves left is removed at start; a save still under way keeps
// its file.
TEST(SettingsFile, LeftoversOfKilledSavesAreRemovedAtStart) {
  SettingsEnv env;
  ASSERT_TRUE(set_csp_mode("strict").ok());
  for (int run = 0; run < 3; ++run) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child is meant to die inside the write with status 9. If the save returns instead, the
    // child leaves with 0 and the parent's check fails. Using _exit skips the destructors, so the
    // child does not clean up folders the parent still uses.
    if (child == 0) {
      FailingFileOps ops(Step::Write, Outcome::Die);
      ScopedFileOps scope(ops);
      (void)set_csp_mode("permissive");
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the save was to die half way";
  }
  // Temporary files of kept copies count as leftovers as well, while the unrelated name below must
  // be left alone.
  write_file(env.dir() + "/.lumbra-settings.json.bad.0a1b2c3d.tmp", "part of a kept copy");
  write_file(env.dir() + "/.unrelated.json.0a1b2c3d.tmp", "not ours");
  // Stands for a save in progress: its temporary file exists until the commit at the end of the
  // test.
  auto live = AtomicFile::create(env.file());
  ASSERT_TRUE(live.ok());
  auto listed = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(env.dir())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  // The settings file, three from the killed children, the two written by hand and the live one
  // make 7.
  ASSERT_EQ(listed().size(), 7u);

  // Removes the three from the children and the one for the kept copy, 4 in all.
  EXPECT_EQ(remove_settings_leftovers(), 4);
  const std::string live_name = fs::path(live.value().temp_path()).filename().string();
  std::vector<std::string> expected = {".unrelated.json.0a1b2c3d.tmp", live_name, "lumbra-settings.json"};
  // The live file's name is not known beforehand, so its place among the others has to be found by
  // sorting.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed(), expected);
  EXPECT_EQ(get_csp_mode().value(), "strict");
  // Finishing the live save shows that the cleanup did not take its file away.
  ASSERT_TRUE(live.value().write("{\"csp\": \"permissive\"}").ok());
  ASSERT_TRUE(live.value().commit().ok());
  EXPECT_EQ(get_csp_mode().value(), "permissive");
}

TEST(SettingsFile, OsErrorsAreRejectedNotDefaulted) {
  SettingsEnv env;
  // A folder where the file should be is neither read nor replaced.
  fs::create_directories(env.file() + "/inner");
  EXPECT_EQ(call("set_csp_mode", {{"mode", "strict"}}),
            "err:Cannot save the settings file " + env.file() + ": Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(env.file() + "/inner"));
  // A folder in the file's place is not treated as unreadable content, so no copy of it is kept.
  EXPECT_FALSE(fs::exists(env.file() + ".bad"));

  // A file where a parent folder should be: the data folder cannot be created.
  TempDir t;
  write_file(t / "blocker", "x");
  ScopedEnv x("XDG_DATA_HOME", t / "blocker");
  // The slash binds tighter than the plus, so the path is joined first and the text is added
  // around it.
  const std::string folder = "err:Cannot create the data folder " + t / "blocker/com.ferrowyn.lumbra" + ": ";
  EXPECT_EQ(call("get_csp_mode", json::object()), folder + "Not a directory (os error 20)");
  EXPECT_EQ(call("set_csp_mode", {{"mode", "strict"}}), folder + "Not a directory (os error 20)");
}

// XDG_DATA_HOME counts only when it is an absolute path; if it is relative or unset, the folder
// under HOME is used.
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
    // Reads back what the block above saved, which shows that a relative and an unset variable
    // lead to the same file.
    EXPECT_EQ(get_csp_mode().value(), "strict");
  }
  {
    // The trailing slash must not be doubled in the result. Only the path is computed here, so
    // /abs/data need not exist.
    ScopedEnv x("XDG_DATA_HOME", "/abs/data/");
    EXPECT_EQ(app_data_dir(), "/abs/data/com.ferrowyn.lumbra");
  }
}
