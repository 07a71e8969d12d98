// The CSP mode kept in "lumbra-settings.json" in the application's data
// folder. Main thread; nothing is cached, every read goes to the file.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"

namespace quillory::lib {

inline constexpr const char* kAppIdentifier = "com.ferrowyn.lumbra";

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share; then the identifier.
std::optional<std::string> app_data_dir();

// "strict" or "permissive" ("permissive" when there is no file). A file that
// is there but cannot be read as a settings record is never taken for either:
// the call fails with "Cannot read the settings file {path}: {cause}".
Result<std::string> get_csp_mode();

// Whether the window's documents open under the strict policy: the stored
// mode, asked for each document the window opens (some twenty bytes read).
// None when the file cannot be read (and a log line): the addresses are then
// left as they are, and the settings screen shows the mode as unknown.
std::optional<bool> stored_strict_mode();

// Replaces the file in one step. A file in the way that could not be read is
// first copied beside it as "lumbra-settings.json.bad" (".bad.1" and on when
// that name is taken; one that cannot be read at all is moved there), so no
// bytes of the user's are lost. Errors read
// "Cannot save the settings file {path}: {cause}".
Result<void> set_csp_mode(const std::string& mode);

// Removes the temporary files that killed saves left in the data folder
// (none that a running save still holds); answers how many went.
int remove_settings_leftovers();

// mkdir -p with 0777 (less the umask); an existing folder is fine.
Result<void> create_dir_all(const std::string& path);

}  // namespace quillory::lib
