#!/bin/sh
# A plug-in's manifest: printed at once with standard input a pipe nothing writes to, as pretty
# JSON that jq's two-space form leaves unchanged, and the same as the manifest.json staged beside it.
# Usage: manifest_check.sh <program> <jq filter> <expected output of the filter> [program flags...]
set -eu
program=$1 filter=$2 expected=$3
shift 3
dir=$(dirname "$program")
out=$(mktemp)
fifo=$(mktemp -u)
mkfifo "$fifo"
trap 'rm -f "$out" "$fifo"' EXIT
exec 3<>"$fifo" # held open for writing here, so the program's input never ends
timeout 20 "$program" "$@" -manifest <&3 > "$out"
jq --indent 2 . "$out" | diff "$out" - || { echo "manifest is not in jq's two-space form"; exit 1; }
diff "$out" "$dir/manifest.json" || { echo "staged manifest.json differs"; exit 1; }
got=$(jq -r "$filter" "$out")
[ "$got" = "$expected" ] || { echo "$filter gave: $got"; exit 1; }
