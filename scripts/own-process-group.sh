#!/usr/bin/env bash
# Runs a test program in a process group of its own and, when it has ended, ends whatever it left
# running in that group. The web engine starts helper processes that can outlive a test program
# that exits while they are still starting; they hold the test's output open, and CTest would wait
# for them until its time-out.
#   scripts/own-process-group.sh PROGRAM [ARGUMENTS...]
set -m  # the program becomes a job with a process group of its own
"$@" &
program=$!
wait "$program"
status=$?
kill -KILL -- "-$program" 2>/dev/null
exit "$status"
