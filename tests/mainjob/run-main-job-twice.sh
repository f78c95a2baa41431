#!/usr/bin/env bash
# `make run` itself, with a second run on the same build started while the first goes on: the
# first registers, starts krvsim, programs the example, compares the flash with objcopy's image and
# leaves nothing running; the second refuses at once with one line naming the first (exit 6) and
# touches none of it.
#   run-main-job-twice.sh SCRIPT BUILD
set -u
script=$1
build=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failed=0

"$script" "$build" >"$out/first.out" 2>"$out/first.err" </dev/null &
first=$!
# The first run holds the lock once it has written its holder line.
for _ in $(seq 1 600); do
  [ -s "$build/run.lock" ] && grep -q "^process $first " "$build/run.lock" && break
  kill -0 "$first" 2>/dev/null || break
  sleep 0.05
done
"$script" "$build" >"$out/second.out" 2>"$out/second.err" </dev/null
second=$?
wait "$first"
status=$?

if [ "$second" -ne 6 ] || [ "$(wc -l <"$out/second.err")" -ne 1 ] || [ -s "$out/second.out" ] ||
  ! grep -Eq "^run-main-job: another run on .* is in progress \(process $first since [0-9:]+\); one run at a time" \
    "$out/second.err"; then
  echo "FAILED: the second run ended $second (expected 6 and one line naming process $first):"
  sed 's/^/  /' "$out/second.err" "$out/second.out"
  failed=1
else
  echo "ok: the second run: $(cat "$out/second.err")"
fi
if [ "$status" -ne 0 ] || ! grep -q "nothing of this run is left running" "$out/first.out"; then
  echo "FAILED: the first run ended $status:"
  sed 's/^/  /' "$out/first.out" "$out/first.err"
  failed=1
else
  echo "ok: the first run programmed its board and left nothing running"
fi
if [ -s "$build/run/krvsim.pid" ] && kill -0 "$(cat "$build/run/krvsim.pid")" 2>/dev/null; then
  echo "FAILED: krvsim of the first run is still running"
  failed=1
fi
exit "$failed"
