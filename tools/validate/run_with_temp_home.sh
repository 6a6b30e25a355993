#!/usr/bin/env bash
# Runs a command with HOME set to a fresh temporary folder, removes the folder
# afterwards and exits with the command's exit code.
set -u
home=$(mktemp -d "${TMPDIR:-/tmp}/tramlo-validate-home.XXXXXX") || exit 1
trap 'rm -rf "$home"' EXIT
export HOME="$home"
export XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"
"$@"
status=$?
exit $status
