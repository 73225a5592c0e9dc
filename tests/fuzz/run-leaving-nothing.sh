#!/bin/sh
# Runs a fuzz target (the command line given) with a temporary folder of its own as TMPDIR, and
# fails when the run fails or leaves anything behind in that folder.
set -u
# As for the test programs, sound goes to OpenAL Soft's null output: a sound server's client
# would otherwise make a folder of its own under TMPDIR where the session has no runtime folder.
ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
export ALSOFT_DRIVERS
folder=$(mktemp -d "${TMPDIR:-/tmp}/fuzz-run-XXXXXX") || exit 2
TMPDIR=$folder "$@"
status=$?
left=$(ls -A "$folder")
rm -rf "$folder"
if [ -n "$left" ]; then
  echo "The run left behind in its temporary folder: $left" >&2
  [ "$status" -eq 0 ] && status=1
fi
exit "$status"
