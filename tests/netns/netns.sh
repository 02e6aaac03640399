#!/usr/bin/env bash
# Two network namespaces that stand for a unit and the computer setting it up, joined by two links:
#   the unit's own network  192.0.2.0/24     unit 192.0.2.1 (ap0)       computer 192.0.2.2 (wifi-ats)
#   the home network        198.51.100.0/24  unit 198.51.100.71 (sta0)  computer 198.51.100.10 (wifi-home)
# Multicast is on for the home link, with a route for 224.0.0.0/4 on it at both ends. Only these
# documentation ranges are used, and nothing leaves the two namespaces.
#
# Usage:
#   netns.sh run [NAME] -- COMMAND...  sets up NAME (default mdns-<pid>), runs COMMAND inside the
#                                      computer's namespace and always removes both namespaces after
#   netns.sh up NAME | down NAME       sets up or removes NAME-unit and NAME-computer
#   netns.sh computer NAME join|leave unit|home
#                                      adds or removes the computer's address on that network, as a
#                                      laptop does when it moves between Wi-Fi networks
#   netns.sh unit NAME close|open unit|home
#                                      takes the unit's end of that network down or up, as a unit
#                                      does when it closes its own network: the computer keeps its
#                                      address there, but the link is gone
#   netns.sh networks NAME COUNT       gives the computer COUNT more networks (0 to 64), each a link
#                                      of its own with a /30 from 203.0.113.0/24, all listed before
#                                      the home network in the system's order; 0 removes them
#   netns.sh stranger NAME add|remove  gives the unit's end of the home link a second address,
#                                      203.0.113.250/32, on none of the computer's networks: a
#                                      sender from elsewhere, as a host behind a router would seem
#   netns.sh impostor NAME up|down     adds or removes NAME-other, a third host on the home network
#                                      (impostor0 at 198.51.100.66, MAC 02:00:00:66:66:66, a
#                                      macvlan of the unit's sta0), as a host there that answers to
#                                      the unit's name; down NAME removes it too
# COMMAND finds TORVIK_NETNS (NAME), TORVIK_NETNS_UNIT, TORVIK_NETNS_COMPUTER and
# TORVIK_NETNS_SCRIPT (this script) in its environment. The computer starts on the unit's network
# only. Needs root (CI runs as root) and iproute2; without them it fails, it does not skip.
set -euo pipefail

script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")

unit_ns() { echo "$1-unit"; }
computer_ns() { echo "$1-computer"; }

# network -> "computer-interface unit-interface computer-address unit-address"
link_of() {
  case $1 in
    unit) echo "wifi-ats ap0 192.0.2.2/24 192.0.2.1/24" ;;
    home) echo "wifi-home sta0 198.51.100.10/24 198.51.100.71/24" ;;
    *) echo "unknown network '$1' (unit or home)" >&2; return 2 ;;
  esac
}

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Ends what still runs in the namespace (programs a test left behind), by process id.
end_processes_in() {
  local pids
  pids=$(ip netns pids "$1" 2>/dev/null || true)
  [ -n "$pids" ] || return 0
  kill -KILL $pids 2>/dev/null || true
}

down() {
  local name=$1 ns
  remove_impostor "$name"
  for ns in "$(computer_ns "$name")" "$(unit_ns "$name")"; do
    end_processes_in "$ns"
    ip netns delete "$ns" 2>/dev/null || true
  done
}

connect() { # NAME NETWORK
  local computer unit
  computer=$(computer_ns "$1")
  unit=$(unit_ns "$1")
  read -r computer_if unit_if _ unit_address <<<"$(link_of "$2")"
  # The unit's station address, which it reports as its "mac"; ESP32-class units give their own
  # access point the next one.
  local unit_mac=02:a1:b2:c3:d4:e5
  [ "$2" = home ] || unit_mac=02:a1:b2:c3:d4:e6
  ip link add "$computer_if" netns "$computer" type veth peer name "$unit_if" netns "$unit" \
    address "$unit_mac"
  ip -n "$unit" address add "$unit_address" dev "$unit_if"
  ip -n "$computer" link set "$computer_if" multicast on up
  ip -n "$unit" link set "$unit_if" multicast on up
}

up() {
  local name=$1 computer unit
  computer=$(computer_ns "$name")
  unit=$(unit_ns "$name")
  down "$name" # what a killed run may have left
  ip netns add "$unit" 2>/dev/null && ip netns add "$computer" 2>/dev/null ||
    fail "cannot create network namespaces $unit and $computer: the tests of multicast DNS and of" \
      "the computer's networks need root and iproute2 (CI runs as root)"
  ip -n "$unit" link set lo up
  ip -n "$computer" link set lo up
  connect "$name" unit
  connect "$name" home
  ip -n "$computer" route add 224.0.0.0/4 dev wifi-home
  ip -n "$unit" route add 224.0.0.0/4 dev sta0
  move_computer "$name" join unit
}

move_computer() { # NAME join|leave NETWORK
  local name=$1 action=$2 computer_if address
  read -r computer_if _ address _ <<<"$(link_of "$3")"
  case $action in
    join) ip -n "$(computer_ns "$name")" address add "$address" dev "$computer_if" ;;
    leave) ip -n "$(computer_ns "$name")" address del "$address" dev "$computer_if" ;;
    *) echo "unknown action '$action' (join or leave)" >&2; return 2 ;;
  esac
}

move_unit() { # NAME close|open NETWORK
  local name=$1 action=$2 unit_if
  read -r _ unit_if _ _ <<<"$(link_of "$3")"
  case $action in
    close) ip -n "$(unit_ns "$name")" link set "$unit_if" down ;;
    open) ip -n "$(unit_ns "$name")" link set "$unit_if" up ;;
    *) echo "unknown action '$action' (close or open)" >&2; return 2 ;;
  esac
}

# Linux lists addresses by interface index, so the home link is made the last interface: moved
# out, its index taken by a stand-in while it comes back with a new one. It keeps its addresses.
home_link_last() { # NAME
  local computer unit addresses index
  computer=$(computer_ns "$1")
  unit=$(unit_ns "$1")
  addresses=$(ip -n "$computer" -4 -o address show dev wifi-home | awk '{print $4}')
  index=$(ip -n "$computer" -o link show dev wifi-home | cut -d: -f1)
  ip -n "$computer" link set wifi-home netns "$unit"
  ip -n "$computer" link add stand-in index "$index" type veth peer name stand-in-peer
  ip -n "$unit" link set wifi-home netns "$computer"
  ip -n "$computer" link delete stand-in
  ip -n "$computer" link set wifi-home multicast on up
  for address in $addresses; do ip -n "$computer" address add "$address" dev wifi-home; done
  ip -n "$computer" route add 224.0.0.0/4 dev wifi-home
}

more_networks() { # NAME COUNT
  local computer count=$2 i
  computer=$(computer_ns "$1")
  if ! [[ $count =~ ^[0-9]+$ ]] || ((count > 64)); then
    echo "COUNT is 0 to 64: one /30 each from 203.0.113.0/24, below the stranger's address" >&2
    return 2
  fi
  ip -n "$computer" -o link show | sed -n 's/^[0-9]*: \(extra[0-9]*\)@.*/link delete \1/p' |
    ip -n "$computer" -batch -
  ((count > 0)) || return 0
  for ((i = 0; i < count; i++)); do
    echo "link add extra$i type veth peer name peer$i"
    echo "address add 203.0.113.$((4 * i + 1))/30 dev extra$i"
    echo "link set peer$i up"
    echo "link set extra$i up"
  done | ip -n "$computer" -batch -
  home_link_last "$1"
}

stranger() { # NAME add|remove
  case $2 in
    add) ip -n "$(unit_ns "$1")" address add 203.0.113.250/32 dev sta0 ;;
    remove) ip -n "$(unit_ns "$1")" address del 203.0.113.250/32 dev sta0 ;;
    *) echo "unknown action '$2' (add or remove)" >&2; return 2 ;;
  esac
}

other_ns() { echo "$1-other"; }

remove_impostor() {
  end_processes_in "$(other_ns "$1")"
  ip netns delete "$(other_ns "$1")" 2>/dev/null || true
}

# A macvlan in bridge mode on the unit's home interface shares its link: the computer reaches
# both hosts over wifi-home, each with its own link-layer address, and both hear multicast there.
impostor() { # NAME up|down
  local name=$1 other unit
  other=$(other_ns "$name")
  unit=$(unit_ns "$name")
  case ${2:-} in
    up)
      remove_impostor "$name"
      ip netns add "$other"
      ip -n "$other" link set lo up
      ip -n "$unit" link add impostor0 link sta0 type macvlan mode bridge
      ip -n "$unit" link set impostor0 netns "$other"
      ip -n "$other" link set impostor0 address 02:00:00:66:66:66 multicast on up
      ip -n "$other" address add 198.51.100.66/24 dev impostor0
      ip -n "$other" route add 224.0.0.0/4 dev impostor0
      ;;
    down) remove_impostor "$name" ;;
    *) echo "unknown action '${2:-}' (up or down)" >&2; return 2 ;;
  esac
}

# Wine creates a program's sockets in its wineserver, which serves every program of its prefix
# from the namespace it started in: a copy of the prefix gets a server of its own in here.
private_wine_prefix() {
  [ -n "${WINEPREFIX:-}" ] || return 0
  wine_copy=$(mktemp -d /tmp/torvik-netns-wine-XXXXXX)
  cp -a "$WINEPREFIX/." "$wine_copy/"
  export WINEPREFIX=$wine_copy
}

end_private_wine() {
  [ -n "${wine_copy:-}" ] || return 0
  rm -rf "$wine_copy"
}

# Namespaces of unnamed runs whose process is gone: a run killed outright (SIGKILL, say) never
# reaches its exit trap, and nothing else would remove them.
sweep_dead_runs() {
  local ns pid
  for ns in $(ip netns list | awk '{print $1}' | grep -E '^mdns-[0-9]+-(unit|computer)$' || true); do
    pid=${ns#mdns-}
    pid=${pid%%-*}
    kill -0 "$pid" 2>/dev/null || ip netns del "$ns" 2>/dev/null || true
  done
}

run() {
  sweep_dead_runs
  run_name=mdns-$$ # global: the exit trap needs it after this function has returned
  if [ "${1:-}" != "--" ]; then run_name=$1; shift; fi
  [ "${1:-}" = "--" ] || { echo "usage: netns.sh run [NAME] -- COMMAND..." >&2; exit 2; }
  shift
  trap 'down "$run_name"; end_private_wine' EXIT
  trap 'exit 130' INT TERM HUP
  up "$run_name"
  private_wine_prefix
  local status=0
  TORVIK_NETNS=$run_name TORVIK_NETNS_UNIT=$(unit_ns "$run_name") \
    TORVIK_NETNS_COMPUTER=$(computer_ns "$run_name") TORVIK_NETNS_SCRIPT=$script \
    ip netns exec "$(computer_ns "$run_name")" "$@" || status=$?
  return "$status"
}

command=${1:-}
shift || true
case $command in
  run) run "$@" ;;
  up) up "$1" ;;
  down) down "$1" ;;
  computer) move_computer "$@" ;;
  unit) move_unit "$@" ;;
  networks) more_networks "$@" ;;
  stranger) stranger "$@" ;;
  impostor) impostor "$@" ;;
  *) sed -n '2,/^set -euo/p' "$0" | sed '$d'; exit 2 ;;
esac
