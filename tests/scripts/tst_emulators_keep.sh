#!/usr/bin/env bash
# The local run's accounts outlive a run that is killed outright: an account made during the run is there
# at the next start although no emulator had the chance to save it on its way out.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
scratch=$(mktemp -d)
run=$scratch/run
export CORVALIS_EMULATOR_KEEP=$scratch/keep
cleanup() { "$here/scripts/emulators" stop "$run" > /dev/null 2>&1 || true; rm -rf "$scratch"; }
trap cleanup EXIT

accounts() {
  curl -sf -X POST -H 'Authorization: Bearer owner' -H 'Content-Type: application/json' \
    -d '{"returnUserInfo": true}' \
    "http://$FIREBASE_AUTH_EMULATOR_HOST/identitytoolkit.googleapis.com/v1/projects/$CORVALIS_EMULATOR_PROJECT/accounts:query"
}

"$here/scripts/emulators" start "$run" > /dev/null
# shellcheck disable=SC1091
. "$run/env"
curl -sf -o /dev/null -X POST -H 'Content-Type: application/json' \
  -d '{"email": "kept@example.com", "password": "secret1", "returnSecureToken": true}' \
  "http://$FIREBASE_AUTH_EMULATOR_HOST/identitytoolkit.googleapis.com/v1/accounts:signUp?key=local"
# The keeper looks every two seconds; under a full test run's load the emulators answer slowly.
saved=
for _ in $(seq 300); do
  grep -qs kept@example.com "$CORVALIS_EMULATOR_KEEP/auth_export/accounts.json" && { saved=1; break; }
  sleep 0.2
done
if [ -z "$saved" ]; then
  echo "FAIL: the account made during the run was not saved within 60 s; the emulator's log:" >&2
  tail -20 "$run/auth.log" >&2
  exit 1
fi

# Killed as a crash or a closed terminal kills them: nothing runs its save on exit.
# shellcheck disable=SC1091
. "$run/pids"
kill -KILL ${KEEPER_PID:-} "$AUTH_PID" "$FS_PID" 2> /dev/null || true
pkill -KILL -f -- "--export-on-exit=$CORVALIS_EMULATOR_KEEP" 2> /dev/null || true
rm -f "$run/pids" "$run/env"

"$here/scripts/emulators" start "$run" > /dev/null
# shellcheck disable=SC1091
. "$run/env"
# At once: the start returns only once the emulator has taken in what it loads.
if ! accounts | grep -q kept@example.com; then
  echo "FAIL: the account made before the run was killed is gone after the next start; the emulator's log:" >&2
  tail -20 "$run/auth.log" >&2
  exit 1
fi
echo "PASS: the account outlived a killed run"
