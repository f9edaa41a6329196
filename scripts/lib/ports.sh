# shellcheck shell=bash
# Sourced: free loopback ports for the services these scripts start.
#
# A port is taken below the range the system hands out to a socket bound to port 0 (what every test's
# server does): a port found free in that range and given to a service that binds it only seconds later
# (a Java or Node emulator starting) could be handed to a test's server meanwhile, which would then be sent
# the start-up check's requests, and its answers taken for the service's. The ports are held until all
# are chosen, so no two are the same.
free_ports() { # count
  python3 - "$1" <<'PY'
import random
import socket
import sys

count = int(sys.argv[1])
try:
    with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
        low = int(f.read().split()[0])
except (OSError, ValueError, IndexError):
    low = 32768
held, ports = [], []
tries = 0
while len(ports) < count:
    tries += 1
    # Below the handed-out range when there is room for it, else (a system that hands out nearly every
    # port) whatever the system gives.
    port = random.randint(max(1024, low - 12000), low - 1) if low > 2048 and tries < 10000 else 0
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        s.close()
        continue
    port = s.getsockname()[1]
    if port in ports:
        s.close()
        continue
    held.append(s)
    ports.append(port)
for s in held:
    s.close()
print(" ".join(map(str, ports)))
PY
}
