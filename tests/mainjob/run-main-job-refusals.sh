#!/usr/bin/env bash
# What run-main-job refuses before it starts anything: each case's exit status, its one line on
# standard error, and nothing on standard output (where every step of a run is announced).
#   run-main-job-refusals.sh SCRIPT BUILD
set -u
script=$1
build=$2
failed=0
# The build folder as it appears in the patterns below.
build_re=$(printf '%s' "$build" | sed 's/[][\\.*^$+?(){}|]/\\&/g')

# expect STATUS PATTERN ARGS...: the script with ARGS ends with STATUS and says one line matching
# the extended regular expression PATTERN on standard error.
expect() {
  local want=$1 pattern=$2 out err status
  shift 2
  out=$(mktemp) err=$(mktemp)
  "$script" "$@" >"$out" 2>"$err" </dev/null
  status=$?
  if [ "$status" -ne "$want" ] || [ "$(wc -l <"$err")" -ne 1 ] || ! grep -Eq -- "$pattern" "$err" || [ -s "$out" ]; then
    echo "FAILED: run-main-job $*: exit $status (expected $want)"
    echo "  stderr (expected one line matching: $pattern):"
    sed 's/^/    /' "$err"
    [ -s "$out" ] && { echo "  stdout (expected empty):"; sed 's/^/    /' "$out"; }
    failed=1
  else
    echo "ok: run-main-job $*: $status, $(cat "$err")"
  fi
  rm -f "$out" "$err"
}

# An unknown board is named and the generated boards are listed, the default board among them.
expect 2 "^run-main-job: no board named 'nope'; the boards of $build_re: (.* )?bravel-bsl .*cm-sim .*zr13( |$)" \
  "$build" --board nope
# A name that would reach outside the build's boards is no board either.
expect 2 "^run-main-job: no board named '\.\./share'; the boards of " "$build" --board ../share
expect 2 "^run-main-job: no build folder $build_re/nothing-here: " "$build/nothing-here"
# The boards without a flash driver say what they are for and which window to open instead.
expect 5 "^run-main-job: zr13 has no flash driver, so there is nothing to program: .*; open its windows instead, e\.g\. scripts/run-main-job $build_re --board zr13 --ui suspend " \
  "$build" --board zr13
expect 5 "^run-main-job: ca-sim has no flash driver, .*trigger dialog.*--board ca-sim --ui triggers " \
  "$build" --board ca-sim
exit "$failed"
