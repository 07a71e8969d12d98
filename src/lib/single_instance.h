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

// The running instance's side: focus window "main", announce the launch and
// route its "quillory://" arguments. Runs on the bus thread.
void on_second_instance(const AppHandle& app, const std::vector<std::string>& argv, const std::string& cwd,
                        std::ostream& log);

// True when this launch is to run as the instance; false when it handed its
// arguments to a running one and must exit.
bool single_instance_check(const shell::AppConfig& config);

}  // namespace quillory::lib
