#!/bin/sh
# tool-help.sh SED TOOL OPTION...: TOOL's output for help2man, its --help through SED.
set -eu
filter=$1 tool=$2
shift 2
text=$("$tool" "$@")
if [ "$*" = --help ]; then
    printf '%s\n' "$text" | sed -E -f "$filter"
else
    printf '%s\n' "$text"
fi
