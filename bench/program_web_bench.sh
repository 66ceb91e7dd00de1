#!/usr/bin/env bash
# The web server inside the running program, while it measures: the built
# veltaro, headless, with its automatic start on the simulated sine (one-second
# save records) and its web server on loopback, on a root folder of its own
# (HOME and XDG_* point into it, so no one's settings are touched).
#   1. bench/web_soak.py: 10 clients x 5 Hz for SOAK_MINUTES (2 unless set);
#      latency median/p99/max and the program's RSS.
#   2. wrk -c30 on POST /GETWERT0 and /GETWERT1 for 30 s, as
#      web_server_bench.sh runs it.
# Then the program is stopped as at the session's end and its measurement
# file tells what the level engine recorded against what the clock expected
# (save records, level blocks per Leq interval, lost-input events).
# Prints the load (uptime) with each step; exits 1 when the soak failed, wrk
# met an error answer or a broken connection, or a cycle was missed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}
soak_minutes=${SOAK_MINUTES:-2}

command -v wrk >/dev/null 2>&1 || "$here/tools/install-packages" --with-peers
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.ccache}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DVELTARO_BENCH=ON -DVELTARO_TESTS=ON >/dev/null
cmake --build "$build" -j3 --target veltaro kill_probe program_web_peer default_presets

root=$(mktemp -d)
pid=
finish() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fi
  rm -rf "$root"
}
trap finish EXIT

export HOME=$root/home XDG_DATA_HOME=$root/home/.local/share XDG_CONFIG_HOME=$root/home/.config
export XDG_RUNTIME_DIR=$root/run ALSA_CONFIG_PATH=$root/asound.conf
export QT_QPA_PLATFORM=offscreen VELTARO_LOOPBACK_ONLY=1
runs=$HOME/Documents/Veltaro_2026
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$runs" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
: >"$ALSA_CONFIG_PATH"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
[ "$("$build/tests/peers/kill_probe" --program-setup 1 "$runs/run.vtm" | tail -1)" = "set up" ]
[ "$("$build/bench/program_web_peer" --web "$port")" = "set" ]

"$build/veltaro" </dev/null >"$root/program.log" 2>&1 &
pid=$!
# Waits for the port with a bare connection: any request would open a session
# and take one of the ten client places from the soak.
listening() { python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1).close()' "$port" 2>/dev/null; }
for _ in $(seq 600); do
  listening && break
  kill -0 "$pid" || { echo "the program ended at its start"; cat "$root/program.log"; exit 2; }
  sleep 0.1
done
echo "program pid $pid, web server on 127.0.0.1:$port"

failed=0
echo "soak, $soak_minutes min: $(uptime)"
python3 "$here/bench/web_soak.py" 127.0.0.1 "$port" --minutes "$soak_minutes" --pid "$pid" || failed=1
echo "after the soak: $(uptime)"

# The soak's sessions end after 5 s idle; wrk's registered client comes after them.
sleep 6
cookie=$(curl -s -D - -o /dev/null "http://127.0.0.1:$port/" | tr -d '\r' | sed -n 's/^Set-Cookie: \([^;]*\).*/\1/p')
cat >"$root/post.lua" <<EOF
wrk.method = "POST"
wrk.headers["Cookie"] = "$cookie"
local n = 0
request = function()
  n = n + 1
  return wrk.format(nil, "/GETWERT" .. (n % 2))
end
EOF
echo "wrk -c30 30 s: $(uptime)"
wrk -t4 -c30 -d30s -s "$root/post.lua" "http://127.0.0.1:$port/" | tee "$root/wrk.out"
# A rate of answers that were errors measures no service.
if grep -E 'Non-2xx|Socket errors' "$root/wrk.out"; then echo "the web server answered wrk with errors"; failed=1; fi
echo "after wrk: $(uptime)"
echo "program RSS $(($(ps -o rss= -p "$pid") / 1024)) MiB"

kill -TERM "$pid"
for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "the program did not stop within 60 s"; exit 2; fi
pid=
file=$(find "$runs" -maxdepth 1 -type f -newer "$ALSA_CONFIG_PATH" -iname '*.vtm' -printf '%T@ %p\n' | sort -n | tail -1 | cut -d' ' -f2-)
[ -n "$file" ] || { echo "no measurement file in $runs"; exit 2; }
"$build/bench/program_web_peer" --cycles "$file" || failed=1
exit $failed
