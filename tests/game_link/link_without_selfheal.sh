#!/usr/bin/env bash
# Runs the link command of a built program again without self-heal's library, into a folder
# of its own, and passes when that link fails on the entry points a dispatch miss goes to.
# usage: link_without_selfheal.sh <ninja> <build dir> <program>
set -euo pipefail
ninja=$1
build=$2
program=$(realpath --relative-to="$2" "$3")
cd "$build"
link=$("$ninja" -t commands "$program" | grep -F -- " -o $program " | tail -n 1 || true)
if [[ -z $link ]]; then
  echo "no link command for $program" >&2
  exit 1
fi
if ! grep -q 'libhalvern_selfheal\.a' <<<"$link"; then
  echo "$program does not link self-heal" >&2
  exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
without=$(sed -E "s# -o $program # -o $tmp/program #; s#[^ ]*libhalvern_selfheal\.a##g" <<<"$link")
if sh -c "$without" >"$tmp/log" 2>&1; then
  echo "$program links without self-heal: something else defines its entry points" >&2
  exit 1
fi
status=0
for sym in runtime_dispatch_miss runtime_bridge_interpret; do
  if ! grep -q "undefined reference to \`$sym'" "$tmp/log"; then
    echo "the link without self-heal found a definition of $sym" >&2
    status=1
  fi
done
if ((status)); then
  grep -E 'error|undefined' "$tmp/log" | head -n 20 >&2
fi
exit $status
