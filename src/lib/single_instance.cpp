#include "lib/single_instance.h"

namespace quillory::lib {

bool single_instance_check(const shell::AppConfig&) { return true; }

}  // namespace quillory::lib
