/*
 * Covers packing a project folder into a zip for deployment and removing such archives afterwards.
 * The packing tests point TMPDIR at a private folder, pack a small tree and read the result back
 * with libzip, so names, modes and contents are judged by something other than the packer.
 * Failures come from real links, permissions and injected file operations, and from child
 * processes that die midway; what is left in the folder is then examined. The sweep tests rely on
 * an archive being held by the process that made it, which is how leftovers are told from archives
 * in use.
 */
#include "project/deploy_archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <regex>

#include "common/failing_file_ops.h"
#include "common/unprivileged.h"
#include "project/project_test_util.h"

namespace quillory::project {
namespace {

using namespace testing;
using quillory::testing::as_unprivileged;
using quillory::testing::FailingFileOps;
using quillory::testing::Outcome;
using quillory::testing::Step;
using quillory::testing::step_name;

// `attributes` has a meaning only together with `opsys`: for Unix the file mode sits in its upper
// 16 bits.
struct Entry {
  std::string data;
  zip_uint16_t method = 0;
  zip_uint32_t attributes = 0;
  zip_uint8_t opsys = 0;
};

// Every entry of the archive, read back with libzip.
std::map<std::string, Entry> read_archive(const std::string& path) {
  // Keyed by name, so the result is in byte order whatever order the archive was written in.
  std::map<std::string, Entry> out;
  int err = 0;
  // ZIP_CHECKCONS makes libzip compare the archive's headers with each other, so a damaged file
  // fails here rather than yielding odd entries.
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  EXPECT_NE(za, nullptr) << "not a valid archive: " << path << " (" << err << ")";
  // ASSERT macros cannot be used in a function that returns a value, hence the check and the early
  // return. An empty map is also the right answer for an archive without entries; the failed
  // expectation above tells the two apart.
  if (!za) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, i, 0, &st);
    Entry e;
    e.method = st.comp_method;
    zip_file_get_external_attributes(za, i, 0, &e.opsys, &e.attributes);
    if (zip_file_t* f = zip_fopen_index(za, i, 0)) {
      char buf[4096];
      zip_int64_t n;
      while ((n = zip_fread(f, buf, sizeof buf)) > 0) e.data.append(buf, static_cast<size_t>(n));
      zip_fclose(f);
    }
    // The name belongs to the open archive, so it is copied into the key before the archive is
    // discarded.
    out[st.name] = e;
  }
  // Discarding closes the archive without trying to write anything back.
  zip_discard(za);
  return out;
}

// The archives in `dir`, newest last.
std::vector<std::string> archives(const std::string& dir) {
  // The search is pinned to position 0, which makes it a prefix test: unfinished parts begin with
  // a dot and are not counted.
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("zandor_deploy_", 0) == 0) files.push_back(e.path());
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return fs::last_write_time(a) < fs::last_write_time(b); });
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.string());
  return out;
}

// Archives and the temporary files of archives in `dir` (the tests' project
// folders are made there too).
std::vector<std::string> archive_files(const std::string& dir) {
  // Here the name may stand anywhere, so parts with their leading dot count as well. Bare names
  // are returned, in whatever order the folder lists them.
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find("zandor_deploy_") != std::string::npos)
      out.push_back(e.path().filename().string());
  return out;
}

std::vector<std::string> names(const std::map<std::string, Entry>& entries) {
  std::vector<std::string> out;
  for (const auto& [k, v] : entries) out.push_back(k);
  return out;
}

// Points TMPDIR at a folder of our own for the test's length.
struct TempDirScope {
  TempDir dir;  // made before TMPDIR changes, so later TempDirs are not inside it
  // Empty when TMPDIR was not set at all, so the destructor can unset it again instead of leaving
  // an empty value.
  std::optional<std::string> old;
  TempDirScope() {
    if (const char* o = ::getenv("TMPDIR")) old = o;
    ::setenv("TMPDIR", dir.str().c_str(), 1);
  }
  // Runs before `dir` is destroyed, so TMPDIR never names a folder that has already been removed.
  ~TempDirScope() {
    if (old)
      ::setenv("TMPDIR", old->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
};

TEST(DeployArchive, ExclusionsModesAndMethods) {
  TempDirScope tmp;
  TempDir p;
  for (const char* f : {"node_modules/x/index.js", "dist/main.js", ".next/build", ".git/config", ".env",
                        "src/widgets/node_modules/y.js", "src/widgets/out/index.html", "src/widgets/.next/z",
                        // kept: only the exact paths are left out
                        ".env.local", ".envrc", "src/.env", "dist2/main.js", "packages/app/node_modules/x.js",
                        "src/widgets/src/App.tsx", "src/index.ts", "package.json", "Distribution/readme"})
    write_file(p / f, std::string("content of ") + f);
  // A folder without files survives only if it gets an entry of its own, expected below as
  // "empty/".
  mkdirs(p / "empty");

  auto r = prepare_deployment_package(p.str());
  ASSERT_TRUE(r.ok()) << r.error();
  // The folder part is escaped so that it matches literally. The name must carry a version 4 UUID:
  // the third group starts with 4 and the fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(
      r.value(),
      std::regex(std::regex_replace(tmp.dir.str(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                 "/zandor_deploy_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.zip")))
      << r.value();
  struct stat st {};
  ASSERT_EQ(::stat(r.value().c_str(), &st), 0);
  // Owner only: the archive can hold private settings, as src/.env in this very tree shows.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto entries = read_archive(r.value());
  // Byte order puts the dot first and capitals before small letters, hence "Distribution/" ahead
  // of "dist2/". An excluded folder leaves no entry even for itself, while its parent
  // "src/widgets/" stays.
  EXPECT_EQ(names(entries), (std::vector<std::string>{
                                ".env.local", ".envrc", "Distribution/", "Distribution/readme", "dist2/",
                                "dist2/main.js", "empty/", "package.json", "packages/", "packages/app/",
                                "packages/app/node_modules/", "packages/app/node_modules/x.js", "src/", "src/.env",
                                "src/index.ts", "src/widgets/", "src/widgets/src/", "src/widgets/src/App.tsx"}));
  for (const auto& [name, e] : entries) {
    SCOPED_TRACE(name);
    EXPECT_EQ(e.opsys, ZIP_OPSYS_UNIX);
    if (name.back() == '/') {
      EXPECT_EQ(e.method, ZIP_CM_STORE);
      // Folder type and permissions together, moved to the upper half: 040755 is 0x41ED, giving
      // 0x41ED0000. Files use 0100644, the regular file type with 0644.
      EXPECT_EQ(e.attributes, 040755u << 16);
      EXPECT_EQ(e.data, "");
    } else {
      EXPECT_EQ(e.method, ZIP_CM_DEFLATE);
      EXPECT_EQ(e.attributes, 0100644u << 16);
      EXPECT_EQ(e.data, "content of " + name);
    }
  }

  // Every call makes a new file; both stay.
  auto again = prepare_deployment_package(p.str());
  ASSERT_TRUE(again.ok());
  EXPECT_NE(again.value(), r.value());
  EXPECT_TRUE(fs::exists(r.value()));
  EXPECT_TRUE(fs::exists(again.value()));
}

TEST(DeployArchive, ExcludedNamesAreFilesToo) {
  TempDirScope tmp;
  TempDir p;
  write_file(p / "dist", "a file called dist");
  // In worktrees and submodules .git is a file with such a line, so an exclusion limited to
  // folders would let it through.
  write_file(p / ".git", "gitdir: elsewhere");
  write_file(p / "keep.txt", "k");
  auto r = prepare_deployment_package(p.str());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(names(read_archive(r.value())), (std::vector<std::string>{"keep.txt"}));
}

TEST(DeployArchive, OddRoots) {
  TempDirScope tmp;
  TempDir t;
  // The root is checked before any output is opened, so this error leaves the temporary folder
  // untouched.
  EXPECT_EQ(prepare_deployment_package(t / "missing").error(), "Project path does not exist");
  EXPECT_TRUE(archives(tmp.dir.str()).empty());  // nothing was created

  write_file(t / "file.txt", "x");
  // A root that is a plain file is accepted, but the file itself is not packed.
  auto r = prepare_deployment_package(t / "file.txt");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(read_archive(r.value()).empty());  // a valid archive with no entries
}

TEST(DeployArchive, Links) {
  TempDirScope tmp;
  {
    TempDir p;
    write_file(p / "target.txt", "target bytes");
    // A link to a file is followed: the archive gets the target's bytes under the link's name,
    // marked as a regular file.
    fs::create_symlink(p / "target.txt", p / "link.txt");
    auto r = prepare_deployment_package(p.str());
    ASSERT_TRUE(r.ok()) << r.error();
    auto entries = read_archive(r.value());
    // Checked before the lookups below, since `[]` would insert an empty entry for a missing name
    // and hide the real cause.
    ASSERT_TRUE(entries.count("link.txt"));
    EXPECT_EQ(entries["link.txt"].data, "target bytes");
    EXPECT_EQ(entries["link.txt"].attributes, 0100644u << 16);
  }
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string error;
  };
  // The two links fail at different steps. A folder can be opened for reading, and only the read
  // gives error 21; a dangling link already fails to open with error 2.
  std::vector<Case> cases{
      {"link to a folder", [](const std::string& l) { fs::create_symlink("/", l); },
       "File read error: Is a directory (os error 21)"},
      {"dangling link", [](const std::string& l) { fs::create_symlink("/nonexistent/target", l); },
       "File open error: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir p;
    c.make(p / "the-link");
    // Counts are compared rather than emptiness expected, because the archive from the first block
    // is still in this folder.
    size_t before = archive_files(tmp.dir.str()).size();
    auto r = prepare_deployment_package(p.str());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    // A failed packing leaves nothing behind, not even a part of an archive.
    EXPECT_EQ(archive_files(tmp.dir.str()).size(), before);
  }
}

TEST(DeployArchive, UnreadableFolderEndsTheWalkAndLeavesNoArchive) {
  TempDirScope tmp;
  TempDir p;
  write_file(p / "a.txt", "a");
  mkdirs(p / "locked/inner");
  // The packing below runs as another user, who has to create the archive in one folder and walk
  // the other.
  for (const std::string& d : {tmp.dir.str(), p.str()}) ::chmod(d.c_str(), 0777);
  ::chmod((p / "a.txt").c_str(), 0644);
  ::chmod((p / "locked").c_str(), 0);
  // Root ignores permission bits, so the locked folder would stop nothing if the tests ran as
  // root. The outcome comes back as one string, and its "ok: " prefix makes an unexpected success
  // visible in the comparison.
  std::string error = as_unprivileged([&] {
    auto r = prepare_deployment_package(p.str());
    return r.ok() ? "ok: " + r.value() : r.error();
  });
  ::chmod((p / "locked").c_str(), 0755);
  EXPECT_EQ(error, "WalkDir error: IO error for operation on " + p / "locked" + ": Permission denied (os error 13)");
  EXPECT_TRUE(archive_files(tmp.dir.str()).empty());
}

// The archive's own write failing at each step, or the program killed there:
// no file ever carries an archive's name without being whole.
TEST(DeployArchive, AnInterruptedWriteLeavesNoArchive) {
  TempDirScope tmp;
  TempDir p;
  write_file(p / "src/index.ts", std::string(300000, 'x'));
  // Each step is tried twice: first the operation returns an error and the packer must clean up,
  // then the process dies there and no clean-up can run.
  for (Step step : {Step::Write, Step::Flush, Step::Rename}) {
    SCOPED_TRACE(step_name(step));
    {
      // Declared before the scope that refers to it, so it is destroyed after it.
      FailingFileOps ops(step);
      ScopedFileOps scope(ops);
      auto r = prepare_deployment_package(p.str());
      ASSERT_FALSE(r.ok());
      // The caller sees the same message whichever of the three steps failed.
      EXPECT_EQ(r.error(), "Zip finish error: No space left on device (os error 28)");
      EXPECT_TRUE(archive_files(tmp.dir.str()).empty());
    }
    // Dying has to happen in a child, or it would end the test program. A child that survives
    // leaves through `_exit(0)`, which keeps it from running the remaining tests a second time.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FailingFileOps ops(step, Outcome::Die);
      ScopedFileOps scope(ops);
      (void)prepare_deployment_package(p.str());
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // 9 is an exit code here, not a signal number. It shows that the child died at the chosen
    // step, where reaching the end would have given 0.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    EXPECT_TRUE(archives(tmp.dir.str()).empty());
    // A part may remain, but only under its dotted name. It is removed so that the next step finds
    // the folder empty, as its first check demands.
    for (const auto& name : archive_files(tmp.dir.str())) {
      EXPECT_EQ(name.rfind(".zandor_deploy_", 0), 0u) << name;
      fs::remove(tmp.dir / name);
    }
  }
}

TEST(DeployArchive, ArchivesAreRemovedAfterUseAndWhenLeftBehind) {
  TempDirScope tmp;
  TempDir p;
  write_file(p / "a.txt", "a");
  auto used = prepare_deployment_package(p.str());
  ASSERT_TRUE(used.ok()) << used.error();
  EXPECT_TRUE(remove_deployment_package(used.value()).ok());
  EXPECT_FALSE(fs::exists(used.value()));
  EXPECT_TRUE(remove_deployment_package(used.value()).ok()) << "one already gone is fine";

  // Nothing but our own archives directly in the temporary folder.
  write_file(tmp.dir / "notes.txt", "n");
  mkdirs(tmp.dir / "sub");
  const std::string uuid = "0f4c2a9e-1b2c-4d5e-8f90-a1b2c3d4e5f6";
  write_file(tmp.dir / ("sub/zandor_deploy_" + uuid + ".zip"), "z");
  // Each path breaks the rule in its own way: a foreign name, the right name one folder down, a
  // name without a UUID, a detour through "..", and a name with no folder. `/` binds tighter than
  // `+`, so the folder is joined before the UUID is appended.
  for (const std::string& path :
       {tmp.dir / "notes.txt", tmp.dir / "sub/zandor_deploy_" + uuid + ".zip", tmp.dir / "zandor_deploy_x.zip",
        tmp.dir / "sub/../notes.txt", std::string("zandor_deploy_" + uuid + ".zip")}) {
    auto r = remove_deployment_package(path);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error(), "Not a deployment archive: " + path);
  }
  EXPECT_TRUE(fs::exists(tmp.dir / "notes.txt"));

  // At start: archives and parts that no running program holds go (what a
  // killed run left, whatever its age); the archive just handed out, a part
  // still being written and other files stay.
  auto fresh = prepare_deployment_package(p.str());
  ASSERT_TRUE(fresh.ok());
  const std::string uuid2 = "1f4c2a9e-1b2c-4d5e-8f90-a1b2c3d4e5f6";
  const std::string left_archive = tmp.dir / ("zandor_deploy_" + uuid + ".zip");
  const std::string left_part = tmp.dir / (".zandor_deploy_" + uuid + ".zip.1a2b3c4d.tmp");
  // An empty part is what a kill right after its creation leaves, so having no content must not
  // protect it.
  const std::string left_empty = tmp.dir / (".zandor_deploy_" + uuid2 + ".zip.5e6f7a8b.tmp");
  // Has the prefix and the ending but no UUID, so it is not taken for an archive.
  const std::string other = tmp.dir / "zandor_deploy_notes.zip";
  for (const auto& f : {left_archive, left_part, other}) write_file(f, "left");
  write_file(left_empty, "");
  // Aims at the same archive name as `left_empty`. The name cannot tell the two parts apart, only
  // the fact that this one is still held.
  auto writing = AtomicFile::create(tmp.dir / ("zandor_deploy_" + uuid2 + ".zip"), 0600);
  ASSERT_TRUE(writing.ok());
  // The three are the left archive, the left part and the empty part.
  EXPECT_EQ(remove_abandoned_deployment_archives(), 3);
  EXPECT_FALSE(fs::exists(left_archive));
  EXPECT_FALSE(fs::exists(left_part));
  EXPECT_FALSE(fs::exists(left_empty));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(fresh.value()));
  EXPECT_TRUE(fs::exists(writing.value().temp_path()));
  // Once removed after its upload it is let go of: nothing more to sweep.
  ASSERT_TRUE(remove_deployment_package(fresh.value()).ok());
  // The part being written is still held and the notes file does not match, so neither is counted.
  EXPECT_EQ(remove_abandoned_deployment_archives(), 0);
}

// A program killed after the archive was made but before its upload's
// clean-up: the next start removes it.
TEST(DeployArchive, AnArchiveOfAKilledRunIsRemovedAtTheNextStart) {
  TempDirScope tmp;
  TempDir p;
  write_file(p / "a.txt", "a");
  // The child reports the archive's path through this pipe once packing is complete, so the parent
  // never sweeps too early.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto made = prepare_deployment_package(p.str());
    // A failed packing sends a bare newline: the path stays empty and the assertion below fails,
    // rather than the parent waiting.
    std::string line = made.ok() ? made.value() + "\n" : "\n";
    (void)!::write(ready[1], line.data(), line.size());
    ::pause();  // holds the archive until killed
    ::_exit(0);
  }
  ::close(ready[1]);
  // The parent has closed its own write end by now, so a child that dies early ends the loop
  // instead of leaving the read blocked.
  std::string path;
  char c;
  while (::read(ready[0], &c, 1) == 1 && c != '\n') path += c;
  ::close(ready[0]);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(remove_abandoned_deployment_archives(), 0) << "the running program still holds it";
  EXPECT_TRUE(fs::exists(path));
  ::kill(child, SIGKILL);
  // `kill` returns before the process is gone. Waiting for it makes sure that its hold on the
  // archive has ended before the next sweep.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_EQ(remove_abandoned_deployment_archives(), 1);
  EXPECT_FALSE(fs::exists(path));
}

TEST(DeployArchive, FifoDoesNotHang) {
  TempDirScope tmp;
  TempDir p;
  // Opening a pipe to read normally waits for a writer, and none ever comes here, so a plain open
  // would hang the test.
  ASSERT_EQ(::mkfifo((p / "pipe").c_str(), 0644), 0);
  auto r = prepare_deployment_package(p.str());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_archive(r.value())["pipe"].data, "");
}

TEST(DeployArchive, ExclusionTest) {
  // Paths are relative to the project root, and a match covers the named path as well as
  // everything below it.
  for (const char* in : {"node_modules", "node_modules/a", ".env", "src/widgets/out", "src/widgets/out/x", ".git/HEAD"})
    EXPECT_TRUE(is_excluded_from_deployment(in)) << in;
  // A match has to end at a path boundary ("outx" is kept), respects case ("Dist" is kept) and
  // starts at the root ("a/node_modules" is kept).
  for (const char* out : {"node_modules2", ".env.local", "src/.env", "Dist", "src/widgets/outx", "a/node_modules"})
    EXPECT_FALSE(is_excluded_from_deployment(out)) << out;
}

}  // namespace
}  // namespace quillory::project
