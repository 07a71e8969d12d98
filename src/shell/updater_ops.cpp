// The updater's page operations ("updater:check", "updater:download_and_install")
// and the process restart that follows an install. The network work runs on
// threads of its own; progress reaches the page as "updater:download-progress"
// events, posted before the call's reply so they arrive first.
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "common/os_error.h"
#include "shell/internal.h"
#include "shell/updater.h"

namespace quillory::shell {

namespace {

struct UpdaterState {
  std::mutex mutex;
  std::optional<UpdateOffer> offer;  // the last check's answer
  bool installing = false;
  std::string installed_path;  // set once a new program file is in place
};

UpdaterState& updater_state() {
  static UpdaterState s;
  return s;
}

const UpdaterSettings& settings() {
  // Read once: the environment override is a start-up value.
  static const UpdaterSettings s =
      updater_settings(state().config.component("updater"), std::getenv("QUILLORY_UPDATER_ENDPOINT"),
                       std::getenv("QUILLORY_UPDATER_PUBKEY"));
  return s;
}

ojson offer_json(const UpdateOffer& o) {
  ojson j = ojson::object();
  j["version"] = o.version;
  j["currentVersion"] = o.current_version;
  j["notes"] = o.notes;
  j["date"] = o.date.empty() ? ojson(nullptr) : ojson(o.date);
  return j;
}

void emit_progress(const DownloadEvent& e) {
  ojson payload = ojson::object();
  switch (e.kind) {
    case DownloadEvent::Kind::Started:
      payload["event"] = "Started";
      payload["data"] = {{"contentLength", e.content_length ? ojson(*e.content_length) : ojson(nullptr)}};
      break;
    case DownloadEvent::Kind::Progress:
      payload["event"] = "Progress";
      payload["data"] = {{"chunkLength", e.chunk_length}};
      break;
    case DownloadEvent::Kind::Finished:
      payload["event"] = "Finished";
      break;
  }
  app_handle()->emit_ordered("updater:download-progress", payload);
}

void check_op(CommandReply reply) {
  const std::string current = state().config.version;
  std::thread([reply = std::move(reply), current] {
    auto r = check_for_update(settings(), current);
    if (!r.ok()) {
      std::cerr << "[updater] " << r.error() << std::endl;
      return reply(Result<ojson>::err(r.error()));
    }
    auto& us = updater_state();
    std::lock_guard<std::mutex> lock(us.mutex);
    us.offer = r.value();
    reply(us.offer ? offer_json(*us.offer) : ojson(nullptr));
  }).detach();
}

void install_op(CommandReply reply) {
  auto& us = updater_state();
  {
    std::lock_guard<std::mutex> lock(us.mutex);
    if (us.installing) return reply(Result<ojson>::err("An update is already being installed"));
    us.installing = true;
  }
  const std::string current = state().config.version;
  std::thread([reply = std::move(reply), current] {
    auto& us = updater_state();
    std::optional<UpdateOffer> offer;
    {
      std::lock_guard<std::mutex> lock(us.mutex);
      offer = us.offer;
    }
    Result<void> done = Result<void>::err("No update available");
    // An install without a check of its own asks the feed first.
    if (!offer) {
      auto r = check_for_update(settings(), current);
      if (r.ok())
        offer = r.value();
      else
        done = Result<void>::err(r.error());
    }
    std::string target = running_program_path();
    if (offer && target.empty()) done = Result<void>::err("Cannot find the running program's file");
    if (offer && !target.empty()) done = download_and_install(*offer, settings(), target, emit_progress);
    std::lock_guard<std::mutex> lock(us.mutex);
    us.installing = false;
    if (!done.ok()) {
      std::cerr << "[updater] update not installed: " << done.error() << std::endl;
      return reply(Result<ojson>::err(done.error()));
    }
    us.installed_path = target;
    std::cout << "[updater] installed version " << offer->version << " at " << target << std::endl;
    reply(ojson(nullptr));
  }).detach();
}

}  // namespace

void run_updater_op(const std::string& op, const json&, CommandReply reply) {
  if (op == "updater:check") return check_op(std::move(reply));
  if (op == "updater:download_and_install") return install_op(std::move(reply));
  reply(Result<ojson>::err("operation " + op + " is not supported"));
}

std::string restart_program() {
  auto& s = state();
  // Window clean-up and the release of the single-instance name come first:
  // the new process would otherwise find the name taken and hand over to us.
  if (s.hooks.before_restart) s.hooks.before_restart();
  std::string path;
  {
    auto& us = updater_state();
    std::lock_guard<std::mutex> lock(us.mutex);
    path = us.installed_path;
  }
  if (path.empty()) path = running_program_path();
  std::cout << "[updater] restarting " << path << std::endl;
  std::fflush(nullptr);
  // The new image inherits no descriptor of this one beyond the standard three.
  ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  // No arguments: a launch deep link is not replayed.
  char* argv[] = {path.data(), nullptr};
  ::execv(path.c_str(), argv);
  std::string error = "Cannot restart " + path + ": " + os_error_text(errno);
  std::cerr << "[updater] " << error << std::endl;
  return error;
}

}  // namespace quillory::shell
