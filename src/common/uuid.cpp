/*
 * Formats libuuid's random bytes; 37 chars hold 36 plus the NUL.
 */
#include "common/uuid.h"

#include <uuid/uuid.h>

namespace quillory {

std::string new_uuid_v4() {
  uuid_t u;
  uuid_generate_random(u);
  char text[37];
  uuid_unparse_lower(u, text);
  return text;
}

}  // namespace quillory
