#include "common/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/failing_file_ops.h"
#include "common/temp_dir.h"

namespace fs = std::filesystem;
using namespace quillory;
using namespace quillory::testing;

namespace {

std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

const std::string kOld = "{\n  \"csp\": \"strict\"\n}";
const std::string kNew(200000, 'n');

}  // namespace

TEST(AtomicFile, ReplacesAndCreatesWholeFiles) {
  TempDir t;
  std::string file = t / "settings.json";
  ASSERT_TRUE(write_file_atomically(file, kOld).ok());
  EXPECT_EQ(read_file(file), kOld);
  ::chmod(file.c_str(), 0600);
  ASSERT_TRUE(write_file_atomically(file, kNew).ok());
  EXPECT_EQ(read_file(file), kNew);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the replaced file's permissions are kept";
  // One nobody could read is replaced by one its owner can.
  ::chmod(file.c_str(), 0);
  ASSERT_TRUE(write_file_atomically(file, kOld).ok());
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(names(t.path), std::vector<std::string>{"settings.json"});
}

// Each step failing, and each step as far as a kill gets: the old file is
// whole every time, and a failure leaves no temporary file behind.
TEST(AtomicFile, AnInterruptedReplacementLeavesTheOldFileWhole) {
  for (Step step : {Step::Write, Step::Flush, Step::Rename}) {
    SCOPED_TRACE(step_name(step));
    {
      TempDir t;
      std::string file = t / "settings.json";
      ASSERT_TRUE(write_file_atomically(file, kOld).ok());
      FailingFileOps ops(step);
      ScopedFileOps scope(ops);
      auto r = write_file_atomically(file, kNew);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "No space left on device (os error 28)");
      EXPECT_EQ(read_file(file), kOld);
      EXPECT_EQ(names(t.path), std::vector<std::string>{"settings.json"});
    }
    {
      TempDir t;
      std::string file = t / "settings.json";
      ASSERT_TRUE(write_file_atomically(file, kOld).ok());
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        FailingFileOps ops(step, Outcome::Die);
        ScopedFileOps scope(ops);
        (void)write_file_atomically(file, kNew);
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the writer died at the step";
      EXPECT_EQ(read_file(file), kOld);
      // What a kill leaves is a hidden temporary name, never the file's own.
      for (const auto& n : names(t.path))
        if (n != "settings.json")
          EXPECT_TRUE(n.rfind(".settings.json.", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".tmp") << n;
    }
  }
}

TEST(AtomicFile, FailsWithoutTouchingWhatIsInTheWay) {
  TempDir t;
  // A folder where the file should be: the rename cannot replace it.
  fs::create_directories(t.path / "settings.json" / "inner");
  auto r = write_file_atomically(t / "settings.json", kNew);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(t.path / "settings.json" / "inner"));
  EXPECT_EQ(names(t.path), std::vector<std::string>{"settings.json"});
  // No folder to write in.
  EXPECT_EQ(write_file_atomically(t / "missing/settings.json", kNew).error(), "No such file or directory (os error 2)");
}

TEST(AtomicFile, AFileNeverCommittedIsRemoved) {
  TempDir t;
  std::string temp;
  {
    auto f = AtomicFile::create(t / "archive.zip", 0600);
    ASSERT_TRUE(f.ok()) << f.error();
    temp = f.value().temp_path();
    ASSERT_TRUE(f.value().write("part").ok());
    EXPECT_TRUE(fs::exists(temp));
    EXPECT_FALSE(fs::exists(t / "archive.zip"));
  }
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_TRUE(names(t.path).empty());
}

namespace {

mode_t mode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

constexpr uid_t kSomeoneElse = 65534;

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t m) : old_(::umask(m)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

}  // namespace

// What stands at the target passes its permissions on only when it is the
// user's own, and never wider than the caller asked for: a file someone
// else put at an archive's name in the shared temporary folder widens
// nothing, not even while the archive is written.
TEST(AtomicFile, TheCallersModeIsNeverWidened) {
  ScopedUmask mask(022);
  struct Case {
    bool present;  // a file at the target
    mode_t existing;
    bool someone_elses;
    mode_t asked;
    mode_t expected;
  } cases[] = {
      {false, 0, false, 0600, 0600},   {false, 0, false, 0666, 0644},   {true, 0666, false, 0600, 0600},
      {true, 0666, true, 0600, 0600},  {true, 0640, false, 0666, 0640}, {true, 0600, true, 0666, 0644},
      {true, 0755, false, 0666, 0644}, {true, 0000, false, 0600, 0600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << (c.present ? "existing " : "none ") << c.existing
                                      << (c.someone_elses ? " (not ours)" : "") << ", asked " << c.asked);
    if (c.someone_elses && ::geteuid() != 0) continue;  // only root can make a file of someone else's
    TempDir t;
    std::string target = t / "zandor_deploy.zip";
    if (c.present) {
      std::ofstream(target) << "theirs";
      ::chmod(target.c_str(), c.existing);
      if (c.someone_elses) {
        ASSERT_EQ(::chown(target.c_str(), kSomeoneElse, kSomeoneElse), 0);
      }
    }
    auto f = AtomicFile::create(target, c.asked);
    ASSERT_TRUE(f.ok()) << f.error();
    EXPECT_EQ(mode_of(f.value().temp_path()), c.expected) << "while written";
    ASSERT_TRUE(f.value().write("archive").ok());
    ASSERT_TRUE(f.value().commit().ok());
    EXPECT_EQ(mode_of(target), c.expected);
  }
}

// A writer holds its temporary file from the moment it exists; what a
// killed one left is free, and only that is swept.
TEST(AtomicFile, OnlyWhatKilledWritersLeftIsSwept) {
  TempDir t;
  std::string file = t / "settings.json";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FailingFileOps ops(Step::Write, Outcome::Die);
    ScopedFileOps scope(ops);
    (void)write_file_atomically(file, kNew);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
  ASSERT_EQ(names(t.path).size(), 1u);
  const std::string killed = t / names(t.path)[0];
  EXPECT_EQ(temp_file_target(names(t.path)[0]), "settings.json");

  auto live = AtomicFile::create(file);
  ASSERT_TRUE(live.ok());
  ASSERT_TRUE(live.value().write("half").ok());
  // Names that are not a temporary file of ours, a link by such a name, and
  // (as root) a leftover of someone else's all stay.
  const std::vector<std::string> stay = {".settings.json.tmp", ".settings.json.ABCDEF12.tmp",
                                         "settings.json.1a2b3c4d.tmp", ".other.json.1a2b3c4d.tmp"};
  for (const auto& n : stay) std::ofstream(t / n) << "x";
  fs::create_symlink(killed, t / ".settings.json.0000aaaa.tmp");
  if (::geteuid() == 0) {
    std::ofstream(t / ".settings.json.0000bbbb.tmp") << "x";
    ASSERT_EQ(::chown((t / ".settings.json.0000bbbb.tmp").c_str(), kSomeoneElse, kSomeoneElse), 0);
  }
  auto ours = [](std::string_view target) { return target == "settings.json"; };
  EXPECT_EQ(remove_abandoned_temp_files(t.str(), ours), 1);
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(live.value().temp_path())) << "a live writer's file stays";
  for (const auto& n : stay) EXPECT_TRUE(fs::exists(t / n)) << n;
  EXPECT_TRUE(fs::is_symlink(t / ".settings.json.0000aaaa.tmp"));
  ASSERT_TRUE(live.value().commit().ok());
  EXPECT_EQ(read_file(file), "half");
}

TEST(AtomicFile, ANewFileNeverReplacesOne) {
  TempDir t;
  std::string file = t / "kept.bad";
  std::ofstream(file) << "first";
  auto f = AtomicFile::create(file);
  ASSERT_TRUE(f.ok());
  ASSERT_TRUE(f.value().write("second").ok());
  auto r = f.value().commit_new();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "File exists (os error 17)");
  EXPECT_EQ(read_file(file), "first");
  EXPECT_EQ(names(t.path), std::vector<std::string>{"kept.bad"});
}
