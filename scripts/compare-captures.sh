#!/usr/bin/env bash
# Runs two whorls-capture tools on the same runs, the whole figure and Enter during each
# drawing routine, and fails unless their traces and pages are the same byte for byte.
#
#   compare-captures.sh [--pgm-pages] REFERENCE_TOOL [EMULATOR [ITS ARGUMENTS...]] TOOL
#
# --pgm-pages has both write their pages as PGM, for a tool built without libpng.
set -euo pipefail
pages=()
if [ "${1:-}" = --pgm-pages ]; then
  pages=(--pgm-pages)
  shift
fi
reference=$1
shift
tool=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each run: its name, its options, and the bytes of its standard input (printf's escapes). A run
# without --keys reads its keys from standard input, one byte per poll, as whorls reads
# redirected input; one run does, so that path is compared too.
# Enter before poll N: polls 1-570 are whorl 1, then whorls 2, 3 and 4 (570, 570, 762
# positions), the outer circle (7), the closing rings (292) and the opening rings (290).
runs=(
  "the whole figure|--keys @playback:esc|"
  "Enter at poll 6 from standard input, then its end||xxxxx\r"
  "Enter during whorl 1|--keys @100:enter --max-polls 400|"
  "Enter during whorl 2|--keys @700:enter --max-polls 1000|"
  "Enter during whorl 3|--keys @1250:enter --max-polls 1550|"
  "Enter during whorl 4|--keys @2000:enter --max-polls 2300|"
  "Enter during the outer circle|--keys @2476:enter --max-polls 2776|"
  "Enter during the closing rings|--keys @2600:enter --max-polls 2900|"
  "Enter during the opening rings|--keys @2950:enter --max-polls 3250|"
)
failed=0
for run in "${runs[@]}"; do
  IFS='|' read -r name options input <<<"$run"
  read -r -a args <<<"$options"
  printf '%b' "$input" >"$work/keys"
  rm -rf "$work/reference" "$work/candidate"
  "$reference" "${pages[@]}" "${args[@]}" "$work/reference" <"$work/keys"
  "${tool[@]}" "${pages[@]}" "${args[@]}" "$work/candidate" <"$work/keys"
  same=1
  for file in "$work/reference"/*; do
    if ! cmp -s "$file" "$work/candidate/$(basename "$file")"; then
      echo "$name: $(basename "$file") differs" >&2
      same=0
      failed=1
    fi
  done
  [ "$same" -eq 1 ] && echo "$name: the same ($(wc -l <"$work/reference/trace.txt") trace lines)"
done
exit "$failed"
