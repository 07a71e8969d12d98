// One running instance per desktop session, over the D-Bus session bus. A
// second launch hands its arguments and working folder to the running
// instance and exits.
#pragma once

#include <chrono>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "common/app_handle.h"
#include "shell/config.h"

namespace quillory::lib {

struct BusNames {
  std::string name;       // "org.{id}.SingleInstance"
  std::string path;       // "/org/{id}/SingleInstance"
  std::string interface;  // "org.SingleInstance.DBus"
};

// {id} is the identifier with every "." and "-" replaced by "_".
BusNames single_instance_bus_names(const std::string& identifier);

enum class Claim { Granted, Taken, Unavailable };

// Called with (argv, cwd) on the bus thread, after the caller has been answered.
using SecondLaunchCallback = std::function<void(std::vector<std::string> argv, std::string cwd)>;

// Connects to the bus at `address` (the session bus when empty), serves
// ExecuteCallback on a thread of its own and asks for the name. Granted: this
// process keeps the name while it runs. Taken: another process owns it.
// Unavailable: no usable bus.
Claim claim_single_instance(const std::string& address, const BusNames& names, SecondLaunchCallback callback);

// Gives the name back synchronously (before the process restarts), so the
// new process can claim it; nothing when this process holds no name.
void release_single_instance();

// Once the window has begun to close, ExecuteCallback is answered with the
// error below instead of being taken: the launch's links would reach no
// window. The caller then waits for this process to end.
void refuse_second_launches(bool refuse = true);
inline constexpr const char* kClosingError = "org.SingleInstance.DBus.Error.Closing";

enum class HandOver {
  Delivered,   // the running instance took the arguments
  Closing,     // it is closing and refused them
  NoOwner,     // the name had no owner any more by the time of the call
  Unanswered,  // the owner never answered: it went away mid-call, or the call timed out or lost its bus
  Failed,      // anything else: no bus to call over, a refusal of another kind
};

// Calls ExecuteCallback on the owner of the name over a fresh connection.
HandOver hand_over_to_running_instance(const std::string& address, const BusNames& names,
                                       const std::vector<std::string>& argv, const std::string& cwd,
                                       std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Waits until the name has no owner; false when it still has one at the deadline.
bool wait_until_name_is_free(const std::string& address, const BusNames& names,
                             std::chrono::steady_clock::time_point deadline);

// How long a launch waits for a closing instance before it gives up.
inline constexpr std::chrono::seconds kClosingInstanceWait{30};
inline constexpr const char* kStillClosingText =
    "Quillory is still closing, so this launch cannot start it again or hand it its links. Open the link "
    "again once Quillory has closed.";

// This process's argv (program path first) and working folder as they are sent.
std::vector<std::string> own_argv();
std::string own_cwd();

// How much of one second launch is taken: any process on the session bus can
// call, and every link costs the page a script and two events, so a runaway
// or hostile caller must not hold the window up. The arguments are taken in
// order until one would pass a limit; it and all after it are dropped.
struct SecondLaunchBound {
  size_t arguments = 256;   // the program path included
  size_t links = 64;        // "quillory://" arguments among them
  size_t bytes = 1u << 20;  // all taken arguments together
  size_t cwd_bytes = 4096;  // a longer working folder is none (taken as "")
};

struct TakenLaunch {
  std::vector<std::string> argv;
  std::string cwd;
  size_t dropped_args = 0;
  bool dropped_cwd = false;
};
TakenLaunch take_second_launch(std::vector<std::string> argv, std::string cwd, const SecondLaunchBound& bound = {});

// The running instance's side: focus window "main", announce the launch and
// route its "quillory://" arguments, within the bound. Runs on the bus thread.
void on_second_instance(const AppHandle& app, std::vector<std::string> argv, std::string cwd, std::ostream& log,
                        const SecondLaunchBound& bound = {});

// The launch's own links when it waited for a closing instance and then
// started in its place: every "quillory://" argument in order, within the
// bound, as the closing instance would have routed them.
std::vector<std::string> links_of_launch_after_wait(const std::vector<std::string>& args,
                                                    const SecondLaunchBound& bound = {});

// True once this process started as the instance after waiting for a closing one.
bool started_after_closing_instance();

enum class Launch {
  Run,           // this process is the instance (or an ordinary one, without a bus)
  RunAfterWait,  // it is, after a closing instance had gone: it routes its own links
  HandedOver,    // the running instance took the arguments: exit 0
  StillClosing,  // the instance never went by the deadline: exit 1 with kStillClosingText
};

// The rule on the bus at `address`: claim the name, or hand `argv` and `cwd`
// to its owner. An owner that refuses because it is closing, or never
// answers (a closing instance ends without replying), is waited for until
// `deadline`; then the claim is tried again.
Launch claim_or_hand_over(const std::string& address, const BusNames& names, const std::vector<std::string>& argv,
                          const std::string& cwd, const SecondLaunchCallback& callback,
                          std::chrono::steady_clock::time_point deadline,
                          std::chrono::milliseconds hand_over_timeout = std::chrono::milliseconds(5000));

// True when this launch is to run as the instance; false when it handed its
// arguments to a running one and must exit. A running instance that is
// closing is waited for (at most kClosingInstanceWait); this launch then
// starts in its place, or, should it never end, exits 1 with
// kStillClosingText.
bool single_instance_check(const shell::AppConfig& config);

}  // namespace quillory::lib
