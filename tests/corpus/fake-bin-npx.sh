#!/bin/sh
# npx for the corpus suite: the framework's tool is the repository's stand-in
# run directly, each new project shares one prepared node_modules instead of
# installing its own, and "tsc" is that node_modules' compiler.
if [ "$1" = "tsc" ]; then
  shift
  exec node "$CORPUS_NODE_MODULES/typescript/bin/tsc" "$@"
fi
[ "$1" = "@ferrowyn/cli@latest" ] || { echo "corpus npx: unexpected $*" >&2; exit 97; }
shift
if [ "$1" = "init" ]; then
  FERROWYN_CLI_SKIP_INSTALL=1 node "$CORPUS_CLI" "$@" || exit $?
  [ -d "$2" ] && ln -s "$CORPUS_NODE_MODULES" "$2/node_modules"
  exit 0
fi
exec node "$CORPUS_CLI" "$@"
