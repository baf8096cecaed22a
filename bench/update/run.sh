#!/usr/bin/env bash
# Applies a bsdiff patch between two builds of a Go program of several MB with the update
# library's patcher and with Debian's bspatch, timed by hyperfine in one run, then compares peak
# memory (maximum resident set) and checks that both outputs are the original new build.
#
#   bench/update/run.sh [BUILD_DIR]     (default build/bench; needs the target update_bspatch)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/bench}
ours=$build/bench/update/update_bspatch
[[ -x $ours ]] || ninja -C "$build" update_bspatch >/dev/null
for tool in go bsdiff bspatch hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GOCACHE=$work/gocache GOPATH=$work/gopath GOPROXY=off GOFLAGS= CGO_ENABLED=0 GO111MODULE=on

# Two releases of one small server, the real pair of the differential test too: the second adds
# a handler and a dependency, as a real update does. Each is built from a copy of its folder.
server=$root/tests/bsdiff/testdata/server
for v in v1 v2; do cp -r "$server/$v" "$work/$v"; done
(cd "$work/v1" && go build -o "$work/old" .)
(cd "$work/v2" && go build -o "$work/new" .)
bsdiff "$work/old" "$work/new" "$work/patch"
size() { stat -c %s "$1"; }
echo "old $(size "$work/old") B, new $(size "$work/new") B, patch $(size "$work/patch") B"

hyperfine --warmup 3 --min-runs 20 --export-json "$work/times.json" \
  -n bspatch "bspatch $work/old $work/out.bspatch $work/patch" \
  -n update_bspatch "$ours $work/old $work/out.ours $work/patch"

cmp "$work/new" "$work/out.bspatch"
cmp "$work/new" "$work/out.ours"

# On a shared machine the load drifts between hyperfine's two series; pairs run back to back,
# alternating which goes first, give a steadier figure: the median of the per-pair ratios, of wall
# time and of processor time (user and system), which waiting for a busy processor does not swell.
python3 - "$ours" "$work" "${PAIRS:-31}" <<'PY'
import resource, statistics, subprocess, sys, time
ours, work, pairs = sys.argv[1], sys.argv[2], int(sys.argv[3])
def timed(tool):
    r0, t0 = resource.getrusage(resource.RUSAGE_CHILDREN), time.perf_counter()
    subprocess.run([tool, f"{work}/old", f"{work}/out.pair", f"{work}/patch"], check=True)
    t, r = time.perf_counter() - t0, resource.getrusage(resource.RUSAGE_CHILDREN)
    return t, (r.ru_utime - r0.ru_utime) + (r.ru_stime - r0.ru_stime)
wall, cpu = [], []
for i in range(pairs):
    if i % 2:
        o = timed(ours); b = timed("bspatch")
    else:
        b = timed("bspatch"); o = timed(ours)
    wall.append(o[0] / b[0])
    cpu.append(o[1] / b[1])
print(f"paired runs ({pairs}): median ratio ours/bspatch {statistics.median(wall):.2f} in wall time, "
      f"{statistics.median(cpu):.2f} in processor time")
PY

peak() {  # smallest maximum RSS in KiB over five runs
  local best=""
  for _ in 1 2 3 4 5; do
    local kib
    kib=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1)
    [[ -z $best || $kib -lt $best ]] && best=$kib
  done
  echo "$best"
}
mem_bspatch=$(peak bspatch "$work/old" "$work/out.m1" "$work/patch")
mem_ours=$(peak "$ours" "$work/old" "$work/out.m2" "$work/patch")
files_kib=$(( ($(size "$work/old") + $(size "$work/new") + $(size "$work/patch")) / 1024 ))

python3 - "$work/times.json" "$mem_bspatch" "$mem_ours" "$files_kib" <<'PY'
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
b, o = runs["bspatch"]["mean"], runs["update_bspatch"]["mean"]
mb, mo, files = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
print(f"time: bspatch {b*1000:.1f} ms, update_bspatch {o*1000:.1f} ms, ratio ours/bspatch {o/b:.2f}")
# The median is steadier than the mean on a shared machine.
bm, om = runs["bspatch"]["median"], runs["update_bspatch"]["median"]
print(f"median time: bspatch {bm*1000:.1f} ms, update_bspatch {om*1000:.1f} ms, ratio ours/bspatch {om/bm:.2f}")
print(f"peak RSS: bspatch {mb} KiB, update_bspatch {mo} KiB, ratio ours/bspatch {mo/mb:.2f}; "
      f"old+new+patch {files} KiB, ours/(old+new+patch) {mo/files:.2f}")
PY
