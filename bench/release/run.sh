#!/usr/bin/env bash
# The release benchmark. Wall time of `arvolen release --draft` for four platforms of the example
# app against the local service double, next to the same four `go build` commands run in parallel
# by `xargs -P` (hyperfine, warm Go cache, same machine, same run); then the tool's own peak memory
# (its children excluded) against the total size of the four binaries.
#
#   bench/release/run.sh [build-dir]     (default build/bench; needs arvolen, the service double
#                                         and release_peakrss built there)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/bench}" && pwd)
tool=$build/src/tool/arvolen
double=$build/tests/service/arvolen-service-double
peakrss=$build/bench/release/release_peakrss
for f in "$tool" "$double" "$peakrss"; do
  [ -x "$f" ] || { echo "missing $f: build arvolen, arvolen-service-double and release_peakrss first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/arvolen-bench-XXXXXX")
double_pid=
cleanup() {
  [ -n "$double_pid" ] && kill "$double_pid" 2>/dev/null && wait "$double_pid" 2>/dev/null
  chmod -R u+w "$work" 2>/dev/null || true  # the Go module cache is read-only
  rm -rf "$work"
}
trap cleanup EXIT

# The toolchain sees only local folders and never the network.
export GOCACHE=$work/gocache GOPATH=$work/gopath GOPROXY=off CGO_ENABLED=0 GOFLAGS=
platforms=(linux_amd64 windows_amd64 darwin_arm64 linux_arm7)

# The double writes its base URL once it listens.
echo '{"apps": [{"id": "app_bench", "channels": ["stable"]}]}' >"$work/seed.json"
"$double" --seed "$work/seed.json" --port-file "$work/url" >/dev/null 2>"$work/double.err" &
double_pid=$!
for _ in $(seq 200); do [ -s "$work/url" ] && break; sleep 0.05; done
export ARVOLEN_RELEASE_TOOL_API_BASE_URL
ARVOLEN_RELEASE_TOOL_API_BASE_URL=$(cat "$work/url")
"$tool" genkey --private-key "$work/k.key" --public-key "$work/k.pub" >/dev/null

# Each run is a fresh version, so every binary is uploaded; the same shell wrapper runs the Go
# side so that both pay for it.
echo 0 >"$work/n"
cat >"$work/release.sh" <<SH
#!/bin/sh
n=\$(cat $work/n); echo \$((n + 1)) >$work/n
cd $root/examples && exec "\$@" release --draft --version "1.0.\$n" --token t --app app_bench \
  --platforms "${platforms[*]}" --signing-key $work/k.key ./hello >/dev/null
SH
# A fresh output folder each run, as arvolen has: go build skips the link of an up-to-date
# binary that is already at the output path, which would leave the toolchain's real work out.
cat >"$work/gobuild.sh" <<SH
#!/bin/sh
rm -rf $work/out && mkdir $work/out
cd $root/examples
for p in ${platforms[*]}; do echo \$p; done | xargs -P ${#platforms[@]} -I{} sh -c '
  p={}; os=\${p%_*}; arch=\${p#*_}; arm=
  case \$arch in arm[5-7]) arm=\${arch#arm}; arch=arm;; esac
  GOOS=\$os GOARCH=\$arch GOARM=\$arm go build -o $work/out/\$p ./hello'
SH
chmod +x "$work/release.sh" "$work/gobuild.sh"
mkdir -p "$work/out"

hyperfine --warmup 2 --runs "${RUNS:-10}" --export-json "$work/times.json" \
  -n "arvolen release --draft (4 platforms)" "$work/release.sh $tool" \
  -n "go build x4 via xargs -P4" "$work/gobuild.sh"

python3 - "$work/times.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
a, g = r[0]["mean"], r[1]["mean"]
print(f"arvolen {a*1000:.0f} ms, go build {g*1000:.0f} ms: arvolen/go = {a/g:.3f} ({(a/g-1)*100:+.1f}%)")
# The median is less swayed by the odd slow run of either command.
a, g = r[0]["median"], r[1]["median"]
print(f"medians: arvolen {a*1000:.0f} ms, go build {g*1000:.0f} ms: arvolen/go = {a/g:.3f} ({(a/g-1)*100:+.1f}%)")
PY

# On a shared machine the load drifts between hyperfine's two series; pairs run back to back,
# alternating which goes first, give a steadier figure: the median of the per-pair ratios.
python3 - "$work/release.sh" "$tool" "$work/gobuild.sh" "${PAIRS:-15}" <<'PY'
import statistics, subprocess, sys, time
release, tool, gobuild, pairs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
def timed(cmd):
    t = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - t
ratios = []
for i in range(pairs):
    if i % 2:
        g = timed([gobuild]); a = timed([release, tool])
    else:
        a = timed([release, tool]); g = timed([gobuild])
    ratios.append(a / g)
m = statistics.median(ratios)
print(f"paired runs: median arvolen/go = {m:.3f} ({(m-1)*100:+.1f}%) over {pairs} pairs")
PY

# Peak memory of the tool alone, against what it must hold: the binaries themselves.
"$peakrss" "$work/release.sh" "$tool" 2>"$work/rss" || { cat "$work/rss"; exit 1; }
rss_kib=$(awk '/^peak_rss_kib/ {print $2}' "$work/rss")
# What the process takes before it holds any binary: start-up and shared libraries.
"$peakrss" "$tool" version >/dev/null 2>"$work/rss0"
base_kib=$(awk '/^peak_rss_kib/ {print $2}' "$work/rss0")
bins=$(du -cb "$work"/out/* | awk 'END {print $1}')
python3 -c "
r, z, b = $rss_kib * 1024, $base_kib * 1024, $bins
print(f'peak RSS {r/2**20:.1f} MiB (start-up alone {z/2**20:.1f} MiB), binaries {b/2**20:.1f} MiB:'
      f' rss/binaries = {r/b:.2f}, (rss - start-up)/binaries = {(r-z)/b:.2f}')"
