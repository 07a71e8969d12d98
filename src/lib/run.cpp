// Start-up. Main thread.
#include "lib/run.h"

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "common/allocator.h"
#include "common/http_client.h"
#include "lib/dispatcher.h"
#include "lib/settings_file.h"
#include "lib/setup.h"
#include "lib/shutdown.h"
#include "lib/single_instance.h"
#include "lib/state.h"
#include "shell/shell.h"

namespace quillory::lib {

namespace {

struct ConfigJob {
  Result<shell::AppConfig> result = Result<shell::AppConfig>::err("not built");
};

void* build_config_thread(void* arg) {
  static_cast<ConfigJob*>(arg)->result = shell::build_app_config();
  return nullptr;
}

// The configuration carries the whole embedded file table; it is built on a
// thread of its own with a large stack, and start-up waits for it.
Result<shell::AppConfig> build_config_on_big_stack() {
  ConfigJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t{8} * 1024 * 1024);
  pthread_t thread;
  if (pthread_create(&thread, &attr, build_config_thread, &job) != 0) {
    std::cerr << "failed to spawn a thread with an 8 MiB stack to build the application configuration" << std::endl;
    std::abort();
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

}  // namespace

void run(int argc, char** argv) {
  tune_allocator();
  // A write to a dead child's pipe must fail the write, not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  http_global_init();

  shell::Hooks hooks;
  hooks.single_instance = single_instance_check;
  hooks.strict_mode = stored_strict_mode;
  (void)app_state();
  hooks.setup = setup_app;
  hooks.window_event = cleanup_on_window_close;
  hooks.before_restart = [] {
    cleanup_on_window_close(shell::WindowEvent::CloseRequested);
    release_single_instance();
  };
  hooks.command = [](const std::string& cmd, const ojson& args, bool bytes, const shell::CommandReply& reply) {
    dispatch_ordered(cmd, args, bytes, reply);
  };
  hooks.starts_task = starts_task;

  auto config = build_config_on_big_stack();
  if (!config.ok()) {
    std::cerr << "failed to create the built-in application configuration: " << config.error() << std::endl;
    std::fflush(nullptr);
    std::_Exit(101);
  }
  shell::run(argc, argv, std::move(config.value()), std::move(hooks));
}

}  // namespace quillory::lib
