/*
 * Runs real programs such as sh, cat and sleep through spawn and run_capture, and checks the
 * output, exit status, error text, signals and descriptors that result. Tests that expect a normal
 * run go through capture_ok, while those about errors or a live child call the library directly.
 * Zombie, signal mask and descriptor checks read /proc, so they need Linux. Tests that alter
 * process-wide state such as PATH or signal handling restore it before judging the result.
 */
#include "common/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/temp_dir.h"

namespace fs = std::filesystem;
using namespace quillory;

namespace {

using quillory::testing::TempDir;

void write_script(const fs::path& p, const std::string& body) {
  // The temporary stream closes at the end of this statement. Linux refuses to execute a file
  // still open for writing, so the script must be closed before a test runs it.
  std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(p, fs::perms::owner_all);
}

Captured capture_ok(const SpawnOptions& o, std::optional<std::string> in = std::nullopt) {
  auto r = run_capture(o, in, std::chrono::seconds(20));
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  // A failed run is already recorded above; status -1 lets the caller carry on to its own checks
  // without touching a missing value.
  return r.ok() ? r.value() : Captured{-1, "", ""};
}

// Running, not a zombie waiting for whoever adopted it.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The name in parentheses may itself hold spaces or ')', so the last ')' is the one to trust. In
  // "812 (sleep) S 1" it sits at index 10 and the state letter at 12. A pid that is gone gives
  // empty text, hence false.
  auto close_paren = text.rfind(')');
  return close_paren != std::string::npos && close_paren + 2 < text.size() && text[close_paren + 2] != 'Z';
}

// The hex mask of one /proc status line ("SigIgn:", "SigBlk:").
unsigned long long status_mask(const std::string& status, const std::string& key) {
  std::istringstream in(status);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(key.size()), nullptr, 16);
  ADD_FAILURE() << key << " missing";
  // All bits set, so callers that expect a clear bit or an empty mask fail as well.
  return ~0ull;
}

}  // namespace

TEST(Process, StartFailuresGiveTheOsErrorText) {
  struct Case {
    std::string program;
    std::string text;
  };
  TempDir dir;
  // Created without an execute bit, which makes exec fail with EACCES (13) even for root.
  std::ofstream(dir.path / "plain") << "x";
  for (const Case& c : {Case{"quillory-no-such-program-xyz", "No such file or directory (os error 2)"},
                        Case{"/nonexistent/dir/prog", "No such file or directory (os error 2)"},
                        Case{(dir.path / "plain").string(), "Permission denied (os error 13)"}}) {
    SpawnOptions o{.program = c.program};
    auto r = spawn(o);
    ASSERT_FALSE(r.ok()) << c.program;
    EXPECT_EQ(r.error(), c.text) << c.program;
  }
  // A NUL would cut the argument short on its way to exec.
  auto nul = spawn({.program = "echo", .args = {std::string("a\0b", 3)}});
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error(), "nul byte found in provided data");
  // The program itself exists, so this error can only be about the working folder.
  SpawnOptions bad_cwd{.program = "true", .cwd = "/nonexistent/quillory"};
  auto r = spawn(bad_cwd);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
}

TEST(Process, ProgramIsLookedUpInTheChildsPath) {
  TempDir dir;
  write_script(dir.path / "quillory-only-here", "echo found-it");
  std::vector<std::string> env = {"PATH=/usr/bin:/bin:" + dir.path.string()};
  auto c = capture_ok({.program = "quillory-only-here", .env = env});
  EXPECT_EQ(c.out, "found-it\n");
  EXPECT_EQ(c.status, 0);

  // The child's PATH lacks it even though ours might have it.
  std::string old = std::getenv("PATH");
  setenv("PATH", (dir.path.string() + ":" + old).c_str(), 1);
  auto miss = spawn({.program = "quillory-only-here", .env = std::vector<std::string>{"PATH=/usr/bin:/bin"}});
  auto hit = run_capture({.program = "quillory-only-here"});  // inherits ours
  // Restored before the assertions, since a failing ASSERT leaves the test at once and later tests
  // would inherit the changed PATH.
  setenv("PATH", old.c_str(), 1);
  ASSERT_FALSE(miss.ok());
  EXPECT_EQ(miss.error(), "No such file or directory (os error 2)");
  ASSERT_TRUE(hit.ok());
  EXPECT_EQ(hit->out, "found-it\n");

  // The search must get past a missing folder and an empty entry (the "::") to reach the last one.
  EXPECT_EQ(find_program("quillory-only-here", "/nonexistent::" + dir.path.string()),
            (dir.path / "quillory-only-here").string());
  EXPECT_EQ(find_program("quillory-only-here", "/usr/bin"), std::nullopt);
}

TEST(Process, CwdEnvArgsAndStdin) {
  TempDir dir;
  auto pwd = capture_ok({.program = "pwd", .cwd = dir.path.string()});
  EXPECT_EQ(pwd.out, fs::canonical(dir.path).string() + "\n");

  auto env = capture_ok({.program = "env", .env = std::vector<std::string>{"A=1", "B=two words"}});
  // Exact equality shows that the list replaces the inherited environment. It holds no PATH, yet
  // the program must still be found.
  EXPECT_EQ(env.out, "A=1\nB=two words\n");

  // Every argument is one argv entry: nothing is split or expanded.
  auto args = capture_ok({.program = "printf", .args = {"%s|", "a b", "$HOME", "*", ""}});
  // printf reuses its format for each argument, so four arguments give four bars; the final "||"
  // shows that the empty one arrived.
  EXPECT_EQ(args.out, "a b|$HOME|*||");

  // More than a default 64 KiB pipe holds: unless writing and reading overlap, cat blocks on its
  // full output while we block on its input.
  auto cat = capture_ok({.program = "cat"}, std::string(300000, 'z'));
  EXPECT_EQ(cat.out.size(), 300000u);

  auto code = capture_ok({.program = "sh", .args = {"-c", "exit 7"}});
  EXPECT_EQ(code.status, 7);
}

TEST(Process, LargeOutputOnBothStreamsDoesNotDeadlock) {
  // The larger stream is stderr and comes first, so a reader that drained stdout to its end before
  // turning to stderr would hang.
  auto c = capture_ok(
      {.program = "sh", .args = {"-c", "head -c 3000000 /dev/zero >&2; head -c 1500000 /dev/zero; echo done >&2"}});
  // The 5 extra bytes are "done" and its newline.
  EXPECT_EQ(c.err.size(), 3000000u + 5);
  EXPECT_EQ(c.out.size(), 1500000u);
  EXPECT_EQ(c.status, 0);
}

TEST(Process, StdinWriterSurvivesAChildThatStopsReading) {
  // The child exits without reading; we must not die of SIGPIPE.
  auto c = capture_ok({.program = "true"}, std::string(4 << 20, 'x'));
  EXPECT_EQ(c.status, 0);
}

TEST(Process, TimeoutKillsTheChild) {
  auto r = run_capture({.program = "sleep", .args = {"30"}}, std::nullopt, std::chrono::milliseconds(100));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "timed out after 100 ms");
}

TEST(Process, GroupKillReachesGrandchildren) {
  SpawnOptions o{
      .program = "sh", .args = {"-c", "sleep 30 & echo $!; wait"}, .out = Stdio::Pipe, .new_process_group = true};
  auto r = spawn(o);
  ASSERT_TRUE(r.ok()) << r.error();
  ChildProcess& child = r.value();
  // Read byte by byte up to the newline: the background sleep also holds the pipe's write end, so
  // waiting for end of file would take 30 seconds.
  std::string line;
  char ch;
  while (::read(child.out_fd(), &ch, 1) == 1 && ch != '\n') line += ch;
  pid_t grandchild = std::stoi(line);
  // The child leads its own group, which the sleep it started shares; that is how kill_group
  // reaches both.
  EXPECT_EQ(::getpgid(child.pid()), child.pid());
  EXPECT_TRUE(alive(grandchild));
  EXPECT_EQ(child.try_wait(), std::nullopt);

  ASSERT_TRUE(child.kill_group(SIGKILL));
  // Death by signal is reported as 128 plus its number, here 128 + 9 = 137.
  EXPECT_EQ(child.wait(), 128 + SIGKILL);
  EXPECT_FALSE(child.kill(SIGTERM));  // reaped: the pid is no longer ours to signal
  // The grandchild is not ours to wait for, so its end is polled, for about 2 seconds at most.
  for (int i = 0; i < 200 && alive(grandchild); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(alive(grandchild));
}

TEST(Process, KillSignalsTheProcessAlone) {
  auto r = spawn({.program = "sleep", .args = {"30"}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(::getpgid(r->pid()), ::getpgid(0));  // no group of its own unless asked
  ASSERT_TRUE(r->kill(SIGTERM));
  EXPECT_EQ(r->wait(), 128 + SIGTERM);
}

TEST(Process, ChildGetsDefaultSignalsAndAnEmptyMask) {
  // Ignored signals and the blocked mask both survive exec, so the child would inherit these
  // settings unless spawn reset them.
  auto old_handler = ::signal(SIGPIPE, SIG_IGN);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &block, &old_mask);
  auto c = capture_ok({.program = "cat", .args = {"/proc/self/status"}});
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::signal(SIGPIPE, old_handler);
  // Signal n is bit n - 1 of the mask: SIGPIPE is 13, so bit 12, or 0x1000.
  EXPECT_EQ(status_mask(c.out, "SigIgn:") & (1ull << (SIGPIPE - 1)), 0u);
  EXPECT_EQ(status_mask(c.out, "SigBlk:"), 0u);
}

TEST(Process, InheritedDescriptorsAreClosed) {
  int fd = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::dup2(fd, 47), 47);
  auto c = capture_ok({.program = "ls", .args = {"/proc/self/fd"}});
  ::close(47);
  ::close(fd);
  std::istringstream in(c.out);
  // Besides 0, 1 and 2, ls has the folder it is listing open, normally as 3; the planted 47 would
  // exceed that.
  std::string entry;
  while (in >> entry) EXPECT_LE(std::stoi(entry), 3) << "descriptor " << entry << " leaked";
}

TEST(Process, NullStdioAndDetachedReaping) {
  auto r = spawn({.program = "sh", .args = {"-c", "read x; echo $? >&2"}, .in = Stdio::Null, .err = Stdio::Pipe});
  ASSERT_TRUE(r.ok());
  // Saved now because the child object is moved away below.
  pid_t pid = r->pid();
  std::string err;
  char buf[64];
  ssize_t n;
  while ((n = ::read(r->err_fd(), buf, sizeof buf)) > 0) err.append(buf, n);
  EXPECT_EQ(err, "1\n");  // EOF on /dev/null
  reap_detached(std::move(r.value()));
  // Once reaped the pid is gone entirely (no zombie left behind).
  for (int i = 0; i < 200 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Signal 0 delivers nothing but still succeeds on a zombie, so a failure here means the child
  // was really reaped.
  EXPECT_NE(::kill(pid, 0), 0);
}
