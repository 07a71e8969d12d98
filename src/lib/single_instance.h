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

// Calls ExecuteCallback on the owner of the name over a fresh connection;
// false when the call could not be made (the caller ignores it).
bool hand_over_to_running_instance(const std::string& address, const BusNames& names,
                                   const std::vector<std::string>& argv, const std::string& cwd,
                                   std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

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

// True when this launch is to run as the instance; false when it handed its
// arguments to a running one and must exit.
bool single_instance_check(const shell::AppConfig& config);

}  // namespace quillory::lib
