#!/bin/sh
# Runs inside a fresh network and mount namespace (unshare --net --mount): a private D-Bus, an
# avahi-daemon on one side of a veth pair, one published QUIC service, and the resolver probe against
# them. Prints one line per case: "<case>: <probe output>".
set -eu
probe="$1"
work=$(mktemp -d)
cleanup() {
    for pid in ${pids:-}; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
pids=""

ip link set lo up
ip link add vk0 type veth peer name vk1
ip addr add 10.77.0.1/24 dev vk0
ip addr add 10.77.0.2/24 dev vk1
ip link set vk0 multicast on up
ip link set vk1 multicast on up
mount -t tmpfs tmpfs /run
mkdir -p /run/avahi-daemon /run/dbus

dbus-daemon --config-file="$(dirname "$0")/private_bus.conf" --nofork --nopidfile --print-address=3 3>"$work/address" &
pids="$pids $!"
i=0
while [ ! -s "$work/address" ]; do i=$((i + 1)); [ $i -lt 100 ] || { echo "bus did not start"; exit 1; }; sleep 0.1; done
export DBUS_SYSTEM_BUS_ADDRESS="$(head -n 1 "$work/address")"

echo "no daemon: $("$probe" Desk _droxdisp-q._udp vk0 2)"

cat > "$work/avahi.conf" <<CONF
[server]
host-name=velkora-test
use-ipv4=yes
use-ipv6=no
allow-interfaces=vk0
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-workstation=no
publish-hinfo=no
[reflector]
[rlimits]
CONF
avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "$work/avahi.conf" >"$work/daemon.log" 2>&1 &
pids="$pids $!"
i=0
while ! grep -q "Server startup complete" "$work/daemon.log" 2>/dev/null; do
    i=$((i + 1))
    [ $i -lt 200 ] || { echo "avahi-daemon did not start"; cat "$work/daemon.log"; exit 1; }
    sleep 0.1
done
avahi-publish -s Desk _droxdisp-q._udp 9001 id=P1 qv=1 >"$work/publish.log" 2>&1 &
pids="$pids $!"
i=0
while ! grep -q "Established" "$work/publish.log" 2>/dev/null; do
    i=$((i + 1))
    [ $i -lt 200 ] || { echo "service not published"; cat "$work/publish.log" "$work/daemon.log"; exit 1; }
    sleep 0.1
done

echo "found: $("$probe" Desk _droxdisp-q._udp vk0 5)"
echo "missing: $("$probe" Nobody _droxdisp-q._udp vk0 1)"
