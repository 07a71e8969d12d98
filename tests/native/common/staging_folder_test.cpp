#include "common/staging_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "common/recording_flush_ops.h"
#include "common/temp_dir.h"

namespace fs = std::filesystem;
using namespace quillory;
using namespace quillory::testing;

namespace {

const char* const kPrefix = ".quillory-generating-";

void put(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A sweep of `parent` by another process, as a second run starting then does.
void sweep_from_another_process(const std::string& parent) {
  pid_t pid = ::fork();
  if (pid == 0) {
    remove_stale_staging(parent, kPrefix);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace

// The tree is flushed while still staged, then renamed, then its new
// folder flushed: a power cut at any point leaves the place empty or whole.
TEST(StagingFolder, FlushesTheTreeBeforeTheRenameAndTheFolderAfter) {
  TempDir t;
  const std::string parent = t / "parent";
  fs::create_directories(parent);
  auto staged = StagingFolder::create(parent, kPrefix);
  ASSERT_TRUE(staged.ok()) << staged.error();
  const std::string staging = staged.value().path();
  put(staging + "/proj/src/main.ts", "export {};\n");

  const std::string target = parent + "/proj";
  RecordingFlushOps ops;
  ops.state = [&] { return fs::exists(target) ? " (in place)" : " (staged)"; };
  ScopedFlushOps scope(ops);
  auto moved = staged.value().move_into_place("proj", target);
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(ops.log, (std::vector<std::string>{"syncfs " + staging + " (staged)", "fsync " + parent + " (in place)"}));
  EXPECT_TRUE(staged.value().in_place());
  EXPECT_EQ(read_file(target + "/src/main.ts"), "export {};\n");
  EXPECT_EQ(names(parent), std::vector<std::string>{"proj"});
}

// A replacement is flushed as a move is: the new tree before it is put in
// place, the folder after; what stood there goes with the staging folder.
TEST(StagingFolder, AReplacementIsFlushedAndTakesTheOldOneAway) {
  TempDir t;
  const std::string parent = t / "parent";
  const std::string target = parent + "/proj";
  put(target + "/old.txt", "old");
  auto staged = StagingFolder::create(parent, kPrefix);
  ASSERT_TRUE(staged.ok()) << staged.error();
  const std::string staging = staged.value().path();
  put(staging + "/proj/new.txt", "new");

  RecordingFlushOps ops;
  ops.state = [&] { return fs::exists(target + "/new.txt") ? " (in place)" : " (staged)"; };
  ScopedFlushOps scope(ops);
  auto replaced = staged.value().replace_into_place("proj", target);
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  EXPECT_EQ(ops.log, (std::vector<std::string>{"syncfs " + staging + " (staged)", "fsync " + parent + " (in place)"}));
  EXPECT_TRUE(staged.value().in_place());
  EXPECT_EQ(read_file(target + "/new.txt"), "new");
  EXPECT_FALSE(fs::exists(target + "/old.txt"));
  EXPECT_EQ(names(parent), std::vector<std::string>{"proj"});
}

TEST(StagingFolder, AFailedFlushIsAFailure) {
  struct Case {
    const char* what;
    int syncfs_error;
    int fsync_error;
    std::string error;  // "{parent}" stands for the parent folder
    bool in_place;
  };
  const Case cases[] = {
      {"the tree", EIO, 0, "its files could not be written to the disk: Input/output error (os error 5)", false},
      {"the folder", 0, ENOSPC, "{parent} could not be written to the disk: No space left on device (os error 28)",
       true},
      // Some file systems cannot flush a folder at all; the rename stands.
      {"a folder that cannot be flushed", 0, EINVAL, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const std::string parent = t / "parent";
    fs::create_directories(parent);
    auto staged = StagingFolder::create(parent, kPrefix);
    ASSERT_TRUE(staged.ok()) << staged.error();
    put(staged.value().path() + "/proj/package.json", "{}");
    const std::string target = parent + "/proj";
    RecordingFlushOps ops;
    ops.fail_syncfs = c.syncfs_error;
    ops.fail_fsync = c.fsync_error;
    ScopedFlushOps scope(ops);
    auto moved = staged.value().move_into_place("proj", target);
    std::string error = c.error;
    if (auto at = error.find("{parent}"); at != std::string::npos) error.replace(at, 8, parent);
    if (error.empty()) {
      EXPECT_TRUE(moved.ok()) << moved.error();
    } else {
      ASSERT_FALSE(moved.ok());
      EXPECT_EQ(moved.error(), error);
    }
    EXPECT_EQ(staged.value().in_place(), c.in_place);
    EXPECT_EQ(fs::exists(target + "/package.json"), c.in_place);
    if (!c.in_place) {
      EXPECT_EQ(ops.log.size(), 1u) << "nothing is renamed after a failed flush";
      EXPECT_TRUE(fs::exists(staged.value().path() + "/proj/package.json"));
    }
  }
}

// A second run sweeping at each moment of the first one's start, from a
// process of its own: the new folder stays and is locked in the end, while
// what killed runs left goes in the same sweeps.
TEST(StagingFolder, ALiveFolderSurvivesASweepAtEveryMomentOfItsStart) {
  TempDir t;
  const std::string parent = t / "parent";
  auto killed = [&](const std::string& name, bool with_lock, time_t age) {
    const std::string folder = parent + "/" + kPrefix + name;
    put(folder + "/proj/package.json", "{}");
    if (with_lock) put(folder + "/.lock", "");
    struct timeval times[2] = {{::time(nullptr) - age, 0}, {::time(nullptr) - age, 0}};
    ::utimes(folder.c_str(), times);
    return folder;
  };

  std::vector<StagingStep> steps;
  std::vector<std::string> survived;
  std::vector<std::string> leftovers_gone;
  ScopedStagingStepHook hook([&](StagingStep step, const std::string& folder) {
    steps.push_back(step);
    const std::string old_killed = killed("killed" + std::to_string(steps.size()), true, 0);
    const std::string never_locked = killed("unlocked" + std::to_string(steps.size()), false, 2 * 24 * 60 * 60);
    sweep_from_another_process(parent);
    if (fs::is_directory(folder)) survived.push_back(folder);
    if (!fs::exists(old_killed) && !fs::exists(never_locked)) leftovers_gone.push_back(folder);
  });
  fs::create_directories(parent);
  auto staged = StagingFolder::create(parent, kPrefix);
  ASSERT_TRUE(staged.ok()) << staged.error();
  const std::string folder = staged.value().path();
  EXPECT_EQ(steps, (std::vector<StagingStep>{StagingStep::Made, StagingStep::Locked}));
  EXPECT_EQ(survived, (std::vector<std::string>{folder, folder}));
  EXPECT_EQ(leftovers_gone, (std::vector<std::string>{folder, folder}));

  // Started, it holds its lock: the next runs' sweeps keep it.
  sweep_from_another_process(parent);
  remove_stale_staging(parent, kPrefix);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(FileLock::try_existing(folder + "/.lock").ok());
  EXPECT_EQ(names(folder), std::vector<std::string>{".lock"});

  // A folder that lost its lock a moment ago (a run removing it, say) is
  // not touched either; one that has gone without for a day is.
  const std::string fresh = killed("fresh", false, 0);
  remove_stale_staging(parent, kPrefix);
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_EQ(names(parent).size(), 2u);
}
