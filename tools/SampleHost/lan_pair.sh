#!/usr/bin/env bash
# Runs the sample host twice on this machine: one hosts a LAN game, the other joins it and
# exchanges chat lines with it. Both must finish the exchange.
#     lan_pair.sh <SampleHost program>
set -euo pipefail
host=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$(pwd)/data" "$work/data"
cd "$work"
"$host" 1500 data --serve port.txt &
server=$!
client_status=0
"$host" 1500 data --join port.txt || client_status=$?
server_status=0
wait "$server" || server_status=$?
echo "client: $client_status, server: $server_status"
[ "$client_status" -eq 0 ] && [ "$server_status" -eq 0 ]
