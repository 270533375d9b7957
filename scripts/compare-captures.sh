#!/usr/bin/env bash
# Runs two whorls-capture tools on the same runs, the whole figure and Enter during each
# drawing routine, and fails unless their traces and pages are the same byte for byte.
#
#   compare-captures.sh REFERENCE_TOOL [EMULATOR [ITS ARGUMENTS...]] TOOL
set -euo pipefail
reference=$1
shift
tool=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every poll of the drawing takes an 'x' (2472 whorl positions, 589 ring advances), and the
# end of input ends the playback.
head -c 3062 /dev/zero | tr '\0' x >"$work/keys"
# Enter before poll N: polls 1-570 are whorl 1, then whorls 2, 3 and 4 (570, 570, 762
# positions), the outer circle (7), the closing rings (292) and the opening rings (290).
runs=(
  "the whole figure|"
  "Enter during whorl 1|--keys @100:enter --max-polls 400"
  "Enter during whorl 2|--keys @700:enter --max-polls 1000"
  "Enter during whorl 3|--keys @1250:enter --max-polls 1550"
  "Enter during whorl 4|--keys @2000:enter --max-polls 2300"
  "Enter during the outer circle|--keys @2476:enter --max-polls 2776"
  "Enter during the closing rings|--keys @2600:enter --max-polls 2900"
  "Enter during the opening rings|--keys @2950:enter --max-polls 3250"
)
failed=0
for run in "${runs[@]}"; do
  name=${run%%|*}
  read -r -a args <<<"${run#*|}"
  rm -rf "$work/reference" "$work/candidate"
  "$reference" "${args[@]}" "$work/reference" <"$work/keys"
  "${tool[@]}" "${args[@]}" "$work/candidate" <"$work/keys"
  for file in "$work/reference"/*; do
    if ! cmp -s "$file" "$work/candidate/$(basename "$file")"; then
      echo "$name: $(basename "$file") differs" >&2
      failed=1
    fi
  done
  [ "$failed" -eq 0 ] && echo "$name: the same ($(wc -l <"$work/reference/trace.txt") trace lines)"
done
exit "$failed"
