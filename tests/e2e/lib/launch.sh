#!/bin/sh
# Started by WebKitWebDriver in place of the program: records the program's
# output and exit status for the test that owns this session.
"$QUILLORY_BIN" "$@" >>"$QUILLORY_LOG" 2>&1
echo $? >"$QUILLORY_EXIT_FILE"
