#!/usr/bin/env bash
# One show on three hosts over a network with delay and loss, measured by
# show_hosts_measure: the broker and the hosts a, b and c each in a network
# namespace of their own, on one bridge in a lab namespace (where the
# measurement runs and publishes the changes), the broker's link delayed
# by DELAY ms and losing LOSS % of the packets each way. Each host's
# controllers are on its own loopback, so only the control crosses the
# network. Needs root, iproute2, vde-switch and vde-wirefilter (the kernel
# here has no netem); everything it makes is removed at the end.
#
#   bench/show_hosts_netns.sh MEASURE [DELAY_MS] [LOSS_PERCENT] [CHANGES] [RESTARTS]
#
# MEASURE: the show_hosts_measure executable (build/release/bench/measure/).
set -euo pipefail

measure="$1"
delay="${2:-50}"
loss="${3:-1}"
changes="${4:-20}"
restarts="${5:-5}"
p="mhn$$"
lab="$p-lab"
net="10.213.77"
work="$(mktemp -d /tmp/show_hosts_netns.XXXXXX)"

cleanup() {
  # Only what runs in the namespaces made here: the switch and the filter.
  for ns in "$lab" "$p-broker" "$p-a" "$p-b" "$p-c"; do
    if ip netns list | grep -qw "$ns"; then
      for pid in $(ip netns pids "$ns"); do kill "$pid" 2>/dev/null || true; done
      ip netns del "$ns"
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$lab"
ip -n "$lab" link set lo up
ip -n "$lab" link add br0 type bridge
ip -n "$lab" addr add "$net.1/24" dev br0
ip -n "$lab" link set br0 up

# who, last byte of the address, the lab's bridge its link goes to
link() {
  ip netns add "$p-$1"
  ip -n "$p-$1" link set lo up
  ip -n "$lab" link add "v-$1" type veth peer name eth0 netns "$p-$1"
  ip -n "$p-$1" addr add "$net.$2/24" dev eth0
  ip -n "$p-$1" link set eth0 up
  ip -n "$lab" link set "v-$1" master "$3" up
}

# The broker's link: through a bridge of its own to a tap, a hub, the
# filter and a second tap on the lab's bridge.
ip -n "$lab" link add brw type bridge
ip -n "$lab" link set brw up
link broker 2 brw
link a 11 br0
link b 12 br0
link c 13 br0
ip -n "$lab" tuntap add tapa mode tap
ip -n "$lab" tuntap add tapb mode tap
ip -n "$lab" link set tapa master brw up
ip -n "$lab" link set tapb master br0 up
ip netns exec "$lab" vde_switch --daemon --hub --tap tapa --sock "$work/switch" </dev/null >"$work/switch.log" 2>&1
ip netns exec "$lab" setsid -f sh -c "sleep infinity | wirefilter -v $work/switch:tap://tapb -d $delay -l $loss" \
  </dev/null >"$work/filter.log" 2>&1

# A connection refused across the filter takes one round trip (SYN, RST):
# the filter is up once one is refused, and five more tell the round trip.
rtt() {
  ip netns exec "$p-a" bash -c 'start=$(date +%s%N); (exec 3<>/dev/tcp/'"$net.2"'/9) 2>/dev/null;
    echo $(( ($(date +%s%N) - start) / 1000000 ))'
}
for _ in $(seq 1 50); do
  [ "$(rtt)" -lt 5000 ] && break
  sleep 0.2
done
echo "round trips a -> broker (ms): $(for _ in 1 2 3 4 5; do rtt; done | tr '\n' ' ')"

echo "delay $delay ms and loss $loss % each way on the broker's link"
"$measure" --netns "$p" "$net.2" "$changes" "$restarts"
