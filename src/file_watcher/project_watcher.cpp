/*
 * Turns raw inotify events into batches of paths that have gone quiet, using two threads per
 * watcher. The notification thread resolves each event's watch descriptor to a path and puts it in
 * the pending map; the debounce thread waits for quiet and calls the handler. They share only
 * state guarded by mu, while watch_mu guards the descriptor table, and neither mutex is taken
 * while the other is held. create_debouncer comes first, then add_watch fills the table.
 * Destruction stops both threads and drops what is still pending.
 */
#include "file_watcher/project_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/os_error.h"
#include "common/unique_fd.h"

namespace quillory::file_watcher {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Changes only: openings and reads (IN_OPEN, IN_ACCESS, IN_CLOSE_NOWRITE) are
// left out, since dev servers and compilers read sources all the time.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
                           IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

std::atomic<AddWatchFn> g_add_watch{nullptr};

int do_add_watch(int fd, const char* path, uint32_t mask) {
  if (auto fn = g_add_watch.load()) return fn(fd, path, mask);
  return ::inotify_add_watch(fd, path, mask);
}

std::string join(const std::string& dir, const char* name) { return (fs::path(dir) / name).string(); }

// lstat does not follow links, so a link to a folder yields false; this keeps the recursion out of
// link cycles.
bool is_real_dir(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string under_paths(const std::string& path) { return "[\"" + path + "\"]"; }

// A folder below the watched one that went away before its watch was added.
bool vanished(int err) { return err == ENOENT || err == ENOTDIR; }

}  // namespace

struct ProjectWatcher::Impl {
  BatchHandler handler;
  std::chrono::milliseconds quiet;
  UniqueFd inotify_fd;
  UniqueFd wake_fd;

  struct Watch {
    std::string path;
    bool recursive;
  };
  std::mutex watch_mu;
  // Keyed by watch descriptor. The kernel returns the same descriptor for the same inode, so a
  // folder reached twice has one entry.
  std::unordered_map<int, Watch> watches;

  std::mutex mu;
  std::condition_variable cv;
  bool stopping = false;
  struct Pending {
    Clock::time_point last;
    uint64_t seq;
  };
  std::map<std::string, Pending> pending;
  uint64_t next_seq = 0;
  std::deque<WatchError> errors;

  std::thread notify_thread;
  std::thread debounce_thread;

  ~Impl() { stop(); }

  // Also runs on a half-built Impl, where wake_fd may be unset and a thread not yet started.
  // stopping is set under mu so that the debounce thread cannot miss it between its test and its
  // wait.
  void stop() {
    {
      std::lock_guard<std::mutex> g(mu);
      stopping = true;
    }
    cv.notify_all();
    if (wake_fd.get() >= 0) {
      // Nothing reads the eventfd back, so it stays readable and ends the notification loop even
      // if that thread is busy right now.
      uint64_t one = 1;
      (void)!::write(wake_fd.get(), &one, sizeof one);
    }
    for (auto* t : {&notify_thread, &debounce_thread}) {
      if (!t->joinable()) continue;
      if (t->get_id() == std::this_thread::get_id())
        t->detach();
      else
        t->join();
    }
  }

  void record(const std::string& path) {
    {
      std::lock_guard<std::mutex> g(mu);
      auto now = Clock::now();
      auto it = pending.find(path);
      if (it == pending.end())
        pending.emplace(path, Pending{now, next_seq++});
      else
        it->second.last = now;
    }
    cv.notify_all();
  }

  void report_error(std::string description) {
    {
      std::lock_guard<std::mutex> g(mu);
      errors.push_back(WatchError{std::move(description)});
    }
    cv.notify_all();
  }

  // Adds a watch for `path` and, when recursive, every real folder below it.
  // With `report` every entry found is recorded as a change: files may land
  // in a new folder before its watch exists. Returns 0 or the first errno.
  int watch_tree(const std::string& path, bool recursive, bool top, bool report) {
    uint32_t mask = kMask;
    // The path given by the caller may be a link or a file. Below it these flags refuse both, in
    // case a folder was swapped after the listing examined it.
    if (!top) mask |= IN_ONLYDIR | IN_DONT_FOLLOW;
    // The watch comes before the listing, so an entry created in between is still found by the
    // listing.
    int wd = do_add_watch(inotify_fd.get(), path.c_str(), mask);
    if (wd < 0) return errno;
    {
      std::lock_guard<std::mutex> g(watch_mu);
      auto [it, inserted] = watches.try_emplace(wd, Watch{path, recursive});
      // This inode was already watched: the newest path wins, and recursive can be switched on but
      // not off.
      if (!inserted) {
        it->second.path = path;
        it->second.recursive = it->second.recursive || recursive;
      }
    }
    if (!recursive) return 0;
    std::error_code ec;
    fs::directory_iterator dir(path, ec), end;
    if (ec) return 0;  // unreadable listing: the folder itself is still watched
    std::vector<std::string> subdirs;
    for (; dir != end; dir.increment(ec)) {
      if (ec) break;
      std::string child = dir->path().string();
      if (report) record(child);
      if (is_real_dir(child)) subdirs.push_back(std::move(child));
    }
    for (const auto& sub : subdirs) {
      int e = watch_tree(sub, true, false, report);
      // A folder removed (or replaced by a file) since the listing is no error.
      if (e != 0 && !vanished(e)) return e;
    }
    return 0;
  }

  // A folder left the tree (moved away): forget its watches and those below.
  void forget_tree(const std::string& path) {
    std::vector<int> gone;
    {
      std::lock_guard<std::mutex> g(watch_mu);
      // The slash keeps siblings out: for "src/a" it matches "src/a/b" but not "src/ab".
      const std::string prefix = path + "/";
      for (auto& [wd, w] : watches) {
        if (w.path == path || w.path.rfind(prefix, 0) == 0) gone.push_back(wd);
      }
      for (int wd : gone) watches.erase(wd);
    }
    // Each removal makes the kernel queue an IN_IGNORED event, which handle_event drops because
    // the entry is already gone.
    for (int wd : gone) ::inotify_rm_watch(inotify_fd.get(), wd);
  }

  // Runs on the notification thread. The entry is copied out under watch_mu because the tree calls
  // below lock that mutex again, and std::mutex is not recursive.
  void handle_event(const inotify_event& ev) {
    if (ev.mask & IN_Q_OVERFLOW) {
      report_error("Event queue overflow: some changes were lost about []");
      return;
    }
    Watch w;
    {
      std::lock_guard<std::mutex> g(watch_mu);
      auto it = watches.find(ev.wd);
      if (it == watches.end()) return;
      if (ev.mask & IN_IGNORED) {
        watches.erase(it);
        return;
      }
      w = it->second;
    }
    const std::string path = ev.len > 0 ? join(w.path, ev.name) : w.path;
    const bool is_dir = ev.mask & IN_ISDIR;
    if (w.recursive && is_dir && ev.len > 0) {
      // A rename inside the tree arrives as IN_MOVED_FROM, then IN_MOVED_TO: the old paths are
      // forgotten first, then the folder is watched afresh under its new name.
      if (ev.mask & IN_MOVED_FROM) forget_tree(path);
      if (ev.mask & (IN_CREATE | IN_MOVED_TO)) {
        int e = watch_tree(path, true, false, true);
        // A folder removed again before we got to it is no error.
        if (e != 0 && !vanished(e)) report_error(os_error_text(e) + " about " + under_paths(path));
      }
    }
    record(path);
  }

  void notify_loop() {
    alignas(inotify_event) char buf[64 * 1024];
    pollfd fds[2] = {{inotify_fd.get(), POLLIN, 0}, {wake_fd.get(), POLLIN, 0}};
    while (true) {
      int r = ::poll(fds, 2, -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        report_error(os_error_text(errno) + " about []");
        return;
      }
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) continue;
      while (true) {
        ssize_t n = ::read(inotify_fd.get(), buf, sizeof buf);
        if (n < 0) {
          if (errno == EINTR) continue;
          break;  // EAGAIN: drained
        }
        if (n == 0) break;
        for (char* p = buf; p < buf + n;) {
          auto* ev = reinterpret_cast<inotify_event*>(p);
          handle_event(*ev);
          p += sizeof(inotify_event) + ev->len;
        }
      }
    }
  }

  // mu is released while the handler runs, so a slow handler does not block recording. Waiting
  // errors go out before batches, and paths still pending when stopping is set are not delivered.
  void debounce_loop() {
    std::unique_lock<std::mutex> lk(mu);
    while (!stopping) {
      if (!errors.empty()) {
        DebounceResult r = std::move(errors.front());
        errors.pop_front();
        lk.unlock();
        handler(r);
        lk.lock();
        continue;
      }
      if (pending.empty()) {
        cv.wait(lk);
        continue;
      }
      auto now = Clock::now();
      auto earliest = Clock::time_point::max();
      for (const auto& [path, p] : pending) earliest = std::min(earliest, p.last);
      // With quiet at 500 ms, take one path recorded at 0 and 400 and another at 100: the thread
      // wakes at 600 and delivers only the second, then the first at 900. An earlier wake-up just
      // recomputes the deadline.
      if (earliest + quiet > now) {
        cv.wait_until(lk, earliest + quiet);
        continue;
      }
      std::vector<std::pair<uint64_t, std::string>> due;
      for (auto it = pending.begin(); it != pending.end();) {
        if (it->second.last + quiet <= now) {
          due.emplace_back(it->second.seq, it->first);
          it = pending.erase(it);
        } else {
          ++it;
        }
      }
      // seq comes first in the pair, so the batch follows the order in which paths were first
      // recorded, not the map's alphabetical order.
      std::sort(due.begin(), due.end());
      std::vector<std::string> batch;
      batch.reserve(due.size());
      for (auto& d : due) batch.push_back(std::move(d.second));
      lk.unlock();
      handler(DebounceResult(std::move(batch)));
      lk.lock();
    }
  }
};

ProjectWatcher::ProjectWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ProjectWatcher::ProjectWatcher(ProjectWatcher&&) noexcept = default;
ProjectWatcher& ProjectWatcher::operator=(ProjectWatcher&&) noexcept = default;
ProjectWatcher::~ProjectWatcher() = default;

Result<ProjectWatcher> create_debouncer(BatchHandler handler, std::chrono::milliseconds quiet) {
  auto impl = std::make_unique<ProjectWatcher::Impl>();
  impl->handler = std::move(handler);
  impl->quiet = quiet;
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return Err(os_error_text(errno));
  impl->inotify_fd.reset(fd);
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return Err(os_error_text(errno));
  impl->wake_fd.reset(wake);
  try {
    // The threads keep a raw pointer, which stays valid when the ProjectWatcher is moved because
    // the heap object itself stays put. Handler, quiet period and both descriptors are set before
    // either thread starts.
    auto* raw = impl.get();
    impl->notify_thread = std::thread([raw] { raw->notify_loop(); });
    impl->debounce_thread = std::thread([raw] { raw->debounce_loop(); });
  } catch (const std::system_error& e) {
    return Err(os_error_text(e.code().value()));  // the Impl's destructor joins what did start
  }
  return ProjectWatcher(std::move(impl));
}

Result<void> add_watch(ProjectWatcher& watcher, const std::string& path, bool recursive) {
  // top makes a missing path an error here, unlike a vanished subfolder; report is off so that
  // existing files do not count as changes. After a failure, watches already added remain until
  // the watcher is dropped.
  int e = watcher.impl().watch_tree(path, recursive, true, false);
  if (e != 0) return Err(os_error_text(e));
  return {};
}

void set_add_watch_for_tests(AddWatchFn fn) { g_add_watch.store(fn); }

}  // namespace quillory::file_watcher
