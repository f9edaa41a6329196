# Sourced by bench/soak/run-soak and bench/soak/run-drive, with `here` (the source folder) and `build` set:
# the real app's surroundings as the local run sets them up (the emulators, the stand-in services on the
# build's addresses, a session bus with a keyring of its own) in a scratch folder removed on exit, so the
# user's own settings and keyring are never touched, and a made-up user signed in.
scratch=$(mktemp -d)
emulators=$scratch/emulators
standin_pid=
bus_pid=
cleanup() {
  trap '' INT TERM HUP
  for pid in "$bus_pid" "$standin_pid"; do
    [ -n "$pid" ] && { kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
  done
  "$here/scripts/emulators" stop "$emulators" || true
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

"$here/scripts/emulators" start "$emulators" > /dev/null
set -a
# shellcheck disable=SC1091
. "$emulators/env"
set +a

# The stand-in answers on the addresses the build was configured with, where they are local ones.
setting() { sed -n "s|^$1:STRING=http://127.0.0.1:\([0-9]*\).*|\1|p" "$build/CMakeCache.txt"; }
standin_args=(--run-dir "$scratch/standin")
for pair in backend:CORVALIS_BACKEND_BASE_URL peltaro:CORVALIS_PELTARO_BASE_URL \
  youtube:CORVALIS_YOUTUBE_API_BASE_URL oauth:CORVALIS_OAUTH_AUTH_BASE_URL; do
  port=$(setting "${pair#*:}")
  [ -n "$port" ] && standin_args+=("--${pair%%:*}-port" "$port")
done
mkdir -p "$scratch/standin"
# A replay for demo-replay (the caller's standin_replay), copied in: the stand-in reads nothing outside its run folder.
if [ -n "${standin_replay:-}" ]; then
  cp "$standin_replay" "$scratch/standin/replay.json"
  standin_args+=(--replay replay.json)
fi
setpriv --pdeathsig TERM -- "$build/bin/corvalis-standin" "${standin_args[@]}" \
  > "$scratch/standin.log" 2>&1 < /dev/null &
standin_pid=$!
for _ in $(seq 100); do [ -f "$scratch/standin/standin.env" ] && break; sleep 0.1; done
[ -f "$scratch/standin/standin.env" ] || { echo "The stand-in services did not start:" >&2; cat "$scratch/standin.log" >&2; exit 1; }

export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data XDG_CACHE_HOME=$scratch/cache
export XDG_RUNTIME_DIR=$scratch/runtime MESA_SHADER_CACHE_DISABLE=true
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$scratch/keyring"
chmod 700 "$XDG_RUNTIME_DIR" "$scratch/keyring"
setpriv --pdeathsig TERM -- dbus-daemon --session --nofork --nosyslog --print-address=3 3> "$scratch/bus" &
bus_pid=$!
for _ in $(seq 50); do [ -s "$scratch/bus" ] && break; sleep 0.1; done
[ -s "$scratch/bus" ] || { echo "The session bus did not start." >&2; exit 1; }
DBUS_SESSION_BUS_ADDRESS=$(head -1 "$scratch/bus")
export DBUS_SESSION_BUS_ADDRESS
printf %s corvalis-soak | XDG_DATA_HOME="$scratch/keyring" gnome-keyring-daemon --unlock --components=secrets > /dev/null
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

QT_QPA_PLATFORM=offscreen "$build/bin/bench_startup" --child-sign-in 0 || { echo "The sign-in failed." >&2; exit 1; }
