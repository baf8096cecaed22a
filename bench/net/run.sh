#!/usr/bin/env bash
# Peak resident memory of downloads that announce no length, read in pieces of 1020 bytes under a
# body limit of 1 GiB: one past the limit (refused at it) and two within it. Each runs in a
# process of its own; the figures are the peak beyond the process's base, against the limit or
# the body.
#
#   bench/net/run.sh [build-dir]     (default build/bench; needs net_download_rss built there)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/bench}
prog=$build/bench/net/net_download_rss
[ -x "$prog" ] || { echo "missing $prog: build net_download_rss first" >&2; exit 1; }

mib=$((1 << 20))
limit=$((1024 * mib))
for body in $((1100 * mib)) $((100 * mib)) $((700 * mib)); do
  "$prog" "$body" "$limit"
done
