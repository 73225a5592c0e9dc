#!/usr/bin/env bash
# Runs the project's online servers and the sample host twice on this machine: one hosts an
# Internet game and reports it to the master, the other lists it and joins it through NAT
# negotiation (the servers list every game as behind a NAT), then they exchange chat lines.
# Both must finish the exchange.
#     internet_pair.sh <SampleHost program> <OnlineServers program>
set -euo pipefail
host=$(realpath "$1")
servers=$(realpath "$2")
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
ln -s "$(pwd)/data" "$work/data"
cd "$work"
# A key of this run only: the servers and both hosts share it, nobody else knows it.
SAMPLE_ONLINE_KEY=$(head -c 6 /dev/urandom | od -An -tx1 | tr -d ' \n' | head -c 6)
export SAMPLE_ONLINE_KEY
"$servers" --availability-port 0 --master-port 0 --list-port 0 --nat-port 0 --behind-nat 1 \
  --game "kerravelon=$SAMPLE_ONLINE_KEY" --seconds 120 > services.txt &
pids+=($!)
for _ in $(seq 100); do
  [ "$(grep -c . services.txt 2>/dev/null || true)" -ge 4 ] && break
  sleep 0.1
done
cat services.txt
"$host" 3000 data --host-internet services.txt &
server=$!
pids+=("$server")
client_status=0
"$host" 3000 data --join-internet services.txt || client_status=$?
server_status=0
wait "$server" || server_status=$?
echo "client: $client_status, server: $server_status"
[ "$client_status" -eq 0 ] && [ "$server_status" -eq 0 ]
