#include "common/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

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
