#!/usr/bin/env bash
# The start-up benchmark: `arvolen version` against a C++ program that prints one line and links
# the same shared libraries (startup_peer), in one hyperfine run, plus an earlier arvolen binary
# when one is given (to measure what a change added to every start); each mean and median as a
# ratio to the peer's. Then the cost of the schemas' and back-end definitions' start-up alone:
# startup_probe with and without it. Last, the same three comparisons by paired runs (back to
# back, alternating which goes first), whose medians hold up better on a loaded machine.
#
#   bench/startup/run.sh [build-dir] [earlier-arvolen]   (default build/bench; needs arvolen,
#                                                         startup_peer and startup_probe there)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" && pwd)
before=${2:-}
tool=$build/src/tool/arvolen
peer=$build/bench/startup/startup_peer
probe=$build/bench/startup/startup_probe
for f in "$tool" "$peer" "$probe" ${before:+"$before"}; do
  [ -x "$f" ] || { echo "missing $f: build arvolen, startup_peer and startup_probe first" >&2; exit 1; }
done
diff <(ldd "$tool" | awk '{print $1}' | sort) <(ldd "$peer" | awk '{print $1}' | sort) >/dev/null ||
  { echo "startup_peer does not load the same shared libraries as arvolen" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/arvolen-startup-XXXXXX")
trap 'rm -rf "$work"' EXIT
cmds=(-n "peer: prints one line" "$peer")
[ -n "$before" ] && cmds+=(-n "arvolen version (earlier)" "$before version")
cmds+=(-n "arvolen version" "$tool version")
hyperfine -N --warmup 50 --runs "${RUNS:-1000}" --export-json "$work/times.json" "${cmds[@]}" >&2

python3 - "$work/times.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
peer = r[0]
for x in r[1:]:
    print(f"{x['command']}: mean {x['mean']*1e3:.3f} ms = {x['mean']/peer['mean']:.2f} x peer, "
          f"median {x['median']*1e3:.3f} ms = {x['median']/peer['median']:.2f} x peer")
if len(r) == 3:
    b, a = r[1], r[2]
    print(f"added by the change: mean {(a['mean']-b['mean'])*1e3:+.3f} ms, median {(a['median']-b['median'])*1e3:+.3f} ms")
PY

hyperfine -N --warmup 50 --runs "${RUNS:-1000}" --export-json "$work/probe.json" \
  -n "without the definitions" "$probe none" -n "with the definitions" "$probe definitions" >&2
python3 - "$work/probe.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
w, d = r[0], r[1]
print(f"definitions' start-up: mean {(d['mean']-w['mean'])*1e3:+.3f} ms, median {(d['median']-w['median'])*1e3:+.3f} ms")
PY

# On a shared machine the load drifts between hyperfine's series; pairs run back to back,
# alternating which goes first, give steadier figures: the medians of the per-pair differences
# and ratios.
python3 - "${PAIRS:-1000}" "$peer" "$tool" "$before" "$probe" <<'PY'
import statistics, subprocess, sys, time
pairs, peer, tool, before, probe = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
def timed(cmd):
    t = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - t
def paired(name, a, b):
    diffs, ratios = [], []
    for i in range(pairs):
        if i % 2:
            tb = timed(b); ta = timed(a)
        else:
            ta = timed(a); tb = timed(b)
        diffs.append(tb - ta)
        ratios.append(tb / ta)
    print(f"paired runs, {name}: median difference {statistics.median(diffs)*1e3:+.3f} ms, "
          f"median ratio {statistics.median(ratios):.3f} over {pairs} pairs")
paired("arvolen version against the peer", [peer], [tool, "version"])
if before:
    paired("the earlier arvolen version against the peer", [peer], [before, "version"])
    paired("arvolen version against the earlier arvolen", [before, "version"], [tool, "version"])
paired("the definitions' start-up (probe)", [probe, "none"], [probe, "definitions"])
PY
