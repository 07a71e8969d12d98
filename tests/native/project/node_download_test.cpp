#include "project/node_download.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "common/http_client.h"
#include "mcp/search_path.h"
#include "project/node_test_util.h"

namespace quillory::project {
namespace {

using namespace testing;

const std::string kArchive = "node-v20.11.0-linux-x64.tar.gz";
const std::string kInstall = "node-v20.11.0-linux-x64";

std::string pack(const TempDir& t, const std::string& stage) {
  std::string out = t / "archive.tar.gz";
  SpawnOptions tar;
  tar.program = "tar";
  tar.args = {"-czf", out, "-C", stage, kInstall};
  auto r = run_capture(tar);
  EXPECT_TRUE(r.ok() && r.value().status == 0);
  return out;
}

// A release tarball of fake tools; its npm records how it was run (and runs
// `npm_step` first, after its own version answer).
std::string build_archive(const TempDir& t, int npm_code = 0, const std::string& npm_err = "",
                          const std::string& npm_step = "") {
  std::string stage = t / "stage";
  std::string bin = stage + "/" + kInstall + "/bin";
  write_tool(bin + "/node", "v20.11.0");
  std::string record = npm_step + "echo run >> '" + t.str() + "/npm-runs'\nprintf '%s|' \"$@\" > '" + t.str() +
                       "/npm-args'\necho \"$PATH\" > '" + t.str() + "/npm-path'\n";
  if (!npm_err.empty()) record += "printf '" + npm_err + "' >&2\n";
  write_tool(bin + "/npm", "", npm_code, "[ \"$1\" = --version ] && { echo 10.2.4; exit 0; }\n" + record);
  write_tool(bin + "/npx", "v4.7.0");
  return pack(t, stage);
}

// A fixture server of tests/fixtures/node, ended by closing its stdin.
class FixtureServer {
 public:
  explicit FixtureServer(const std::vector<std::string>& script_and_args) {
    SpawnOptions o;
    o.program = "node";
    o.args = script_and_args;
    o.args[0] = std::string(QUILLORY_SOURCE_DIR) + "/tests/fixtures/node/" + o.args[0];
    o.in = Stdio::Pipe;
    o.out = Stdio::Pipe;
    auto c = spawn(o);
    if (!c.ok()) {
      ADD_FAILURE() << c.error();
      return;
    }
    child_ = std::move(c.value());
    std::string got;
    char buf[256];
    while (got.find('\n') == std::string::npos) {
      pollfd p{child_.out_fd(), POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) break;
      ssize_t n = ::read(child_.out_fd(), buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    if (got.rfind("PORT ", 0) == 0) url_ = "http://127.0.0.1:" + got.substr(5, got.find('\n') - 5);
    EXPECT_FALSE(url_.empty()) << "fixture server did not start: " << got;
  }
  ~FixtureServer() {
    child_.take_in();  // closing its stdin ends it
    if (child_.pid() > 0) child_.wait();
  }
  const std::string& url() const { return url_; }
  std::vector<std::string> requests() const {
    HttpRequest req;
    req.url = url_ + "/__requests";
    auto r = http_fetch(req);
    if (!r.ok()) return {"<" + r.error() + ">"};
    return json::parse(r.value().body).get<std::vector<std::string>>();
  }

 private:
  ChildProcess child_;
  std::string url_;
};

struct DistServer : FixtureServer {
  DistServer(const std::string& archive, const std::string& mode) : FixtureServer({"dist_server.mjs", archive, mode}) {}
};

struct DownloadRun {
  Result<std::string> answer = Result<std::string>::err("not run");
  std::vector<std::tuple<std::string, float, std::string>> events;
};

DownloadRun run_download(const TempDir& t, const std::string& base_url, const std::string& path_value = "") {
  auto rec = std::make_shared<RecordingHandle>();
  NodeDownloadSettings s;
  s.base_url = base_url;
  s.env = fake_env(t, path_value.empty() ? std::string(std::getenv("PATH")) : path_value);
  DownloadRun run;
  run.answer = download_nodejs(rec, s);
  for (const auto& e : rec->events()) {
    EXPECT_EQ(e.event, "nodejs-download-progress");
    run.events.emplace_back(e.payload["stage"], e.payload["progress"].get<float>(), e.payload["message"]);
  }
  return run;
}

using Events = std::vector<std::tuple<std::string, float, std::string>>;
const Events kHead = {{"init", 0, "Preparing download..."}, {"download", 5, "Downloading " + kArchive + "..."}};
Events with(Events head, const Events& more) {
  head.insert(head.end(), more.begin(), more.end());
  return head;
}

TEST(NodeDownload, DownloadsChecksUnpacksAndSetsUpTools) {
  TempDir t;
  DistServer server(build_archive(t), "length");
  DownloadRun run = run_download(t, server.url() + "/");
  ASSERT_TRUE(run.answer.ok()) << run.answer.error();
  EXPECT_EQ(run.answer.value(), "Node.js downloaded and installed successfully");
  EXPECT_EQ(run.events, with(kHead, {{"download", 10, "Downloading Node.js..."},
                                     {"download", 60, "Download complete, extracting..."},
                                     {"extract", 60, "Extracting Node.js..."},
                                     {"setup", 90, "Installing tsx..."},
                                     {"complete", 100, "Node.js setup complete!"}}));
  EXPECT_EQ(listing(cache_dir(t)), std::vector<std::string>{kInstall});  // no archive left
  std::ifstream args(t / "npm-args"), path(t / "npm-path");
  std::string a, p;
  std::getline(args, a);
  std::getline(path, p);
  EXPECT_EQ(a, "install|-g|tsx|typescript|");
  // npm runs while the installation is still in its hidden staging folder,
  // with that installation's bin folder first on its PATH.
  const std::string staged_prefix = cache_dir(t) + "/" + kNodeStagingPrefix;
  const std::string staged_bin = "/" + kInstall + "/bin:";
  EXPECT_EQ(p.rfind(staged_prefix, 0), 0u) << p;
  EXPECT_EQ(p.find('/', staged_prefix.size()), p.find(staged_bin)) << p;
  EXPECT_EQ(server.requests(),
            (std::vector<std::string>{"/dist/v20.11.0/" + kArchive, "/dist/v20.11.0/SHASUMS256.txt"}));

  // Now the cache answers the lookup on a machine without a system node.
  NodejsStatus s = find_node(fake_env(t));
  EXPECT_TRUE(s.bundled);
  EXPECT_EQ(s.path, cache_dir(t) + "/" + kInstall);

  // A second run finds it: two events, no request.
  DownloadRun again = run_download(t, server.url());
  EXPECT_EQ(again.answer.value(), "Node.js is already cached");
  EXPECT_EQ(again.events,
            (Events{{"init", 0, "Preparing download..."}, {"complete", 100, "Node.js is already cached"}}));
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(NodeDownload, ChunkedBodyAndToolSetupIssues) {
  TempDir t;
  DistServer server(build_archive(t, 1, "boom\\n"), "chunked");
  DownloadRun run = run_download(t, server.url());
  ASSERT_TRUE(run.answer.ok()) << run.answer.error();
  EXPECT_EQ(run.answer.value(), "Node.js downloaded and installed successfully");
  EXPECT_EQ(run.events, with(kHead, {{"download", 10, "Downloading Node.js..."},
                                     {"download", 50, "Download complete, extracting..."},
                                     {"extract", 60, "Extracting Node.js..."},
                                     {"setup", 90, "Installing tsx..."},
                                     {"complete", 100, "Node.js installed, but tsx setup had issues: boom\n"}}));
}

TEST(NodeDownload, Failures) {
  const Events after_body = {{"download", 10, "Downloading Node.js..."},
                             {"download", 60, "Download complete, extracting..."}};
  struct Case {
    const char* mode;
    bool corrupt;        // serve bytes that are no archive (with a matching checksum)
    bool no_tar;         // tar cannot be found
    std::string answer;  // exact, or a prefix when ending in "*"
    Events events;
    std::vector<std::string> cache;  // what the cache folder holds afterwards: never a part of the download
  } cases[] = {
      {"404", false, false, "Download failed with status: 404 Not Found", kHead, {}},
      {"drop",
       false,
       false,
       "Failed to read download: *",
       with(kHead, {{"download", 10, "Downloading Node.js..."}}),
       {}},
      {"badsum",
       false,
       false,
       "Failed to verify download: checksum mismatch for " + kArchive + " (expected " + std::string(64, '0') +
           ", got *",
       with(kHead, after_body),
       {}},
      {"nosums",
       false,
       false,
       "Failed to verify download: could not fetch SHASUMS256.txt: status 404 Not Found",
       with(kHead, after_body),
       {}},
      {"length",
       true,
       false,
       "Failed to extract: *",
       with(with(kHead, after_body), {{"extract", 60, "Extracting Node.js..."}}),
       {}},
      {"length",
       false,
       true,
       "Failed to extract archive: No such file or directory (os error 2)",
       with(with(kHead, after_body), {{"extract", 60, "Extracting Node.js..."}}),
       {}},
  };
  for (const auto& c : cases) {
    TempDir t;
    std::string archive = build_archive(t);
    if (c.corrupt) write_file(archive, "this is not a gzip file at all");
    DistServer server(archive, c.mode);
    DownloadRun run = run_download(t, server.url(), c.no_tar ? "/nonexistent-path" : "");
    ASSERT_FALSE(run.answer.ok()) << c.mode;
    if (c.answer.back() == '*')
      EXPECT_EQ(run.answer.error().rfind(c.answer.substr(0, c.answer.size() - 1), 0), 0u) << run.answer.error();
    else
      EXPECT_EQ(run.answer.error(), c.answer);
    EXPECT_EQ(run.events, c.events) << c.mode;
    EXPECT_EQ(listing(cache_dir(t)), c.cache) << c.mode;
  }
}

// An archive that ends half way: tar has written bin/node before it stops.
std::string cut_archive(const TempDir& t) {
  std::string stage = t / "stage";
  write_tool(stage + "/" + kInstall + "/bin/node", "v20.11.0");
  std::string noise;
  for (unsigned i = 0; noise.size() < 4000000; ++i) noise += std::to_string(i * 2654435761u);
  write_file(stage + "/" + kInstall + "/lib/zzz-large", noise);
  std::string whole = t / "whole.tar.gz";
  SpawnOptions tar;
  tar.program = "tar";
  tar.args = {"-czf", whole, "-C", stage, kInstall + "/bin", kInstall + "/lib"};
  EXPECT_TRUE(run_capture(tar).ok());
  std::ifstream in(whole, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::string out = t / "cut.tar.gz";
  write_file(out, bytes.substr(0, bytes.size() / 2));
  return out;
}

// What the rest of the program would run: nothing, while only a part is there.
void expect_nothing_installed(const TempDir& t) {
  EXPECT_FALSE(find_node(fake_env(t)).installed);
  EXPECT_FALSE(cached_node_bin_dir(fake_env(t)));
  EXPECT_FALSE(cached_node_paths(fake_env(t)));
}

TEST(NodeDownload, APartialUnpackIsNeverTakenAsInstalled) {
  TempDir t;
  DistServer server(cut_archive(t), "length");
  DownloadRun run = run_download(t, server.url());
  ASSERT_FALSE(run.answer.ok());
  EXPECT_EQ(run.answer.error().rfind("Failed to extract: ", 0), 0u) << run.answer.error();
  EXPECT_TRUE(listing(cache_dir(t)).empty());
  expect_nothing_installed(t);
}

// Runs a download in a child process of its own; true when it was killed.
bool killed_download(const TempDir& t, const std::string& base_url, const std::string& path_value) {
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    NodeDownloadSettings s;
    s.base_url = base_url;
    s.env = fake_env(t, path_value);
    (void)download_nodejs(std::make_shared<RecordingHandle>(), s);
    ::_exit(0);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status);
}

// Only the killed run's hidden staging folder is in the cache, and nothing
// takes it for an installation (nor does the stdio servers' search path).
void expect_only_staging_left(const TempDir& t) {
  auto left = listing(cache_dir(t));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind(kNodeStagingPrefix, 0), 0u) << left[0];
  expect_nothing_installed(t);
  EXPECT_FALSE(mcp::cached_node_bin(t / "home"));
}

// The program killed while tar unpacks (and, by the same road, while the
// archive is written): only a hidden staging folder is left, nothing takes
// it for an installation, and the next download clears it and installs.
TEST(NodeDownload, AKilledDownloadLeavesNothingInstalledAndTheNextOneFinishes) {
  TempDir t;
  DistServer server(build_archive(t), "length");
  std::string bin = t / "killing-bin";
  const std::string real_tar = find_program("tar", "/usr/bin:/bin").value_or("/bin/tar");
  write_file(bin + "/tar", "#!/bin/sh\n'" + real_tar + "' \"$@\"\nkill -9 $PPID\nsleep 5\n", 0755);
  ASSERT_TRUE(killed_download(t, server.url(), bin + ":" + std::getenv("PATH")))
      << "the download was to be killed while unpacking";
  expect_only_staging_left(t);

  DownloadRun again = run_download(t, server.url());
  ASSERT_TRUE(again.answer.ok()) << again.answer.error();
  EXPECT_EQ(listing(cache_dir(t)), std::vector<std::string>{kInstall});
  EXPECT_TRUE(find_node(fake_env(t)).bundled);
}

int npm_runs(const TempDir& t) {
  std::ifstream in(t / "npm-runs");
  int n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

// Killed while npm sets up tsx: the unpacked release is not taken for an
// installation (by the locator or the stdio servers' search path), and the
// next download sets it up from the start.
TEST(NodeDownload, ASetupStepKilledHalfWayIsNotTakenAsInstalledAndTheNextDownloadFinishesIt) {
  TempDir t;
  // The first npm run kills the download it runs in, the moment it starts.
  const std::string once = t / "killed-once";
  DistServer server(
      build_archive(t, 0, "", "[ -e '" + once + "' ] || { : > '" + once + "'; kill -9 $PPID; exit 1; }\n"), "length");
  ASSERT_TRUE(killed_download(t, server.url(), std::getenv("PATH")))
      << "the download was to be killed in its setup step";
  expect_only_staging_left(t);
  EXPECT_FALSE(fs::exists(t / "npm-runs")) << "npm had not got as far as its work";

  DownloadRun again = run_download(t, server.url());
  ASSERT_TRUE(again.answer.ok()) << again.answer.error();
  EXPECT_EQ(again.answer.value(), "Node.js downloaded and installed successfully");
  EXPECT_EQ(std::get<2>(again.events.back()), "Node.js setup complete!");
  EXPECT_EQ(npm_runs(t), 1);
  EXPECT_EQ(listing(cache_dir(t)), std::vector<std::string>{kInstall}) << "the killed run's folder is swept";
  EXPECT_TRUE(find_node(fake_env(t)).bundled);
}

// Waits (with a generous deadline) until `done` holds.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    ::usleep(10000);
  }
  return done();
}

bool has_event(RecordingHandle& rec, const std::string& stage, float progress) {
  for (const auto& e : rec.events())
    if (e.payload["stage"] == stage && e.payload["progress"].get<float>() == progress) return true;
  return false;
}

// A second download started while the first one's npm runs waits for it and
// then finds its installation, rather than putting it aside and removing it.
TEST(NodeDownload, TwoDownloadsAtOnceLeaveOneWorkingInstallation) {
  TempDir t;
  const std::string gate = t / "npm-gate";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  // npm waits for a line on the gate before it does its work.
  DistServer server(build_archive(t, 0, "", "read line < '" + gate + "'\n"), "length");
  auto settings = [&] {
    NodeDownloadSettings s;
    s.base_url = server.url();
    s.env = fake_env(t, std::getenv("PATH"));
    return s;
  };
  auto first_rec = std::make_shared<RecordingHandle>(), second_rec = std::make_shared<RecordingHandle>();
  Result<std::string> first = Result<std::string>::err("not run"), second = first;
  std::thread a([&] { first = download_nodejs(first_rec, settings()); });

  // The gate opens for writing once the first download's npm has it open.
  int gate_fd = -1;
  ASSERT_TRUE(eventually([&] { return (gate_fd = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }))
      << "the first download's npm never started";
  std::thread b([&] { second = download_nodejs(second_rec, settings()); });
  EXPECT_TRUE(eventually([&] { return has_event(*second_rec, "download", 5); }));
  ASSERT_EQ(::write(gate_fd, "go\n", 3), 3);
  ::close(gate_fd);
  a.join();
  b.join();

  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first.value(), "Node.js downloaded and installed successfully");
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second.value(), "Node.js is already cached");
  EXPECT_EQ(npm_runs(t), 1);
  EXPECT_EQ(listing(cache_dir(t)), std::vector<std::string>{kInstall});
  EXPECT_TRUE(find_node(fake_env(t)).bundled);
  EXPECT_EQ(server.requests().size(), 2u) << "one archive and one checksum list";
}

// A real npm sets the tools up inside the hidden staging folder; they still
// run once the installation has been put at its place in the cache.
TEST(NodeDownload, ToolsARealNpmSetsUpRunFromTheInstallationsPlace) {
  auto node = find_program("node", std::getenv("PATH"));
  auto npm = find_program("npm", std::getenv("PATH"));
  if (!node || !npm) GTEST_SKIP() << "needs node and npm on PATH";
  std::error_code ec;
  std::string npm_cli = fs::canonical(*npm, ec).string();
  ASSERT_FALSE(ec) << *npm;
  TempDir t;
  std::string bin = t / ("stage/" + kInstall + "/bin");
  // The machine's node and npm, with npm's global folder where a release's
  // own node puts it: the installation it runs from.
  write_file(
      bin + "/node",
      "#!/bin/sh\nexport npm_config_prefix=\"$(cd \"$(dirname \"$0\")/..\" && pwd)\"\nexec '" + *node + "' \"$@\"\n",
      0755);
  write_file(bin + "/npm", "#!/bin/sh\nexec \"$(dirname \"$0\")/node\" '" + npm_cli + "' \"$@\"\n", 0755);
  FixtureServer registry({"npm_registry.mjs"});
  DistServer server(pack(t, t / "stage"), "length");
  NodeDownloadSettings s;
  s.base_url = server.url();
  s.env = fake_env(t, std::getenv("PATH"));
  for (std::string v :
       std::vector<std::string>{"npm_config_registry=" + registry.url() + "/", "npm_config_cache=" + t / "npm-cache",
                                "npm_config_audit=false", "npm_config_fund=false", "npm_config_update_notifier=false"})
    s.env.vars.push_back(std::move(v));
  auto rec = std::make_shared<RecordingHandle>();
  auto answer = download_nodejs(rec, s);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(rec->events().back().payload["message"], "Node.js setup complete!");

  const std::string installed = cache_dir(t) + "/" + kInstall;
  for (const std::string tool : {"tsx", "tsc"}) {
    SpawnOptions o;
    o.program = installed + "/bin/" + tool;
    o.env = cached_tool_env(s.env, installed + "/bin");
    o.in = Stdio::Null;
    auto run = run_capture(o);
    ASSERT_TRUE(run.ok()) << tool << ": " << run.error();
    EXPECT_EQ(run.value().status, 0) << tool << ": " << run.value().err;
    EXPECT_NE(run.value().out.find(" stand-in ran from " + installed + "/lib/node_modules/"), std::string::npos)
        << tool << ": " << run.value().out;
  }
}

TEST(NodeDownload, AnInstallationWhoseNodeDoesNotRunIsReplaced) {
  TempDir t;
  make_install(cache_dir(t) + "/" + kInstall, "", 1);
  DistServer server(build_archive(t), "length");
  DownloadRun run = run_download(t, server.url());
  ASSERT_TRUE(run.answer.ok()) << run.answer.error();
  EXPECT_EQ(listing(cache_dir(t)), std::vector<std::string>{kInstall});
  EXPECT_EQ(check_cached_node(fake_env(t))->version, "v20.11.0");
}

TEST(NodeDownload, PlainHttpOnlyForThisMachine) {
  TempDir t;
  DownloadRun run = run_download(t, "http://example.invalid");
  ASSERT_FALSE(run.answer.ok());
  EXPECT_EQ(run.answer.error(),
            "Failed to download Node.js: the distribution server address must be https: http://example.invalid");
  DownloadRun closed = run_download(t, "http://127.0.0.1:1");
  ASSERT_FALSE(closed.answer.ok());
  EXPECT_EQ(closed.answer.error().rfind("Failed to download Node.js: ", 0), 0u) << closed.answer.error();
  EXPECT_EQ(closed.events, kHead);
}

TEST(NodeDownload, ShasumParsing) {
  std::string text = "abc  other.tar.gz\r\n" + std::string(64, 'A') + " *" + kArchive + "\n";
  EXPECT_EQ(shasum_entry(text, kArchive), std::string(64, 'a'));
  EXPECT_EQ(shasum_entry(text, "missing.tar.gz"), std::nullopt);
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(NodeDownloadSettings{}.base_url, "https://nodejs.org");
}

}  // namespace
}  // namespace quillory::project
