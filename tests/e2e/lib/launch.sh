#!/bin/sh
# Started by WebKitWebDriver in place of the program: records the program's
# output and exit status for the test that owns this session. A test may give
# the program a search path of its own in QUILLORY_PROGRAM_PATH (the driver
# itself is found through the usual one).
if [ -n "${QUILLORY_PROGRAM_PATH:-}" ]; then
  PATH="$QUILLORY_PROGRAM_PATH"
  export PATH
fi
"$QUILLORY_BIN" "$@" >>"$QUILLORY_LOG" 2>&1
echo $? >"$QUILLORY_EXIT_FILE"
