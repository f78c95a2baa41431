#!/bin/sh
# WithSanitizerReports.sh FOLDER COMMAND [ARG...]
# Runs a test that is a command (a script's run, a program), not a test program: the sanitizer
# reports of the command and of every process it starts go to files of FOLDER (the runtimes'
# log_path, passed on with the environment), and any report fails the test, naming the process
# and the report's first lines. FOLDER is emptied first and removed when no report came.
folder=$1
shift
rm -rf "$folder" && mkdir -p "$folder" || exit 1
# exitcode: as for the test programs' children (tests/support/SanitizerReports.cpp).
option="log_path=$folder/report:log_exe_name=1:exitcode=86:print_suppressions=0"
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}$option"
UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}$option"
LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}$option"
export ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
"$@"
code=$?
found=0
for report in "$folder"/report.*; do
  [ -f "$report" ] || continue
  found=1
  # report.PROGRAM.PID
  name=${report##*/report.}
  echo "sanitizer report of ${name%.*} (process ${name##*.}) ($report):"
  head -n 12 "$report" | sed 's/^/  /'
done
if [ "$found" = 1 ]; then
  [ "$code" -ne 0 ] || code=1
  exit "$code"
fi
rm -rf "$folder"
exit "$code"
