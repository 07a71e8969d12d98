#pragma once

namespace quillory::lib {

// The program entry: prepares the process, registers the components and the
// managed records, builds the configuration and runs the shell. Never returns.
[[noreturn]] void run(int argc, char** argv);

}  // namespace quillory::lib
