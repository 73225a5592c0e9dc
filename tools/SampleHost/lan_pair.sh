#!/usr/bin/env bash
# Runs the sample host twice on this machine: one hosts a LAN game, the other joins it and
# exchanges chat lines with it. Both must finish the exchange without an error line.
#     lan_pair.sh <SampleHost program>
set -euo pipefail
# Both hosts draw into SDL's offscreen driver: no windows open.
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
source "$(dirname "$0")/pair_logs.sh"
host=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$(pwd)/data" "$work/data"
cd "$work"
"$host" 1500 data --serve port.txt > server.log 2>&1 &
server=$!
client_status=0
"$host" 1500 data --join port.txt > client.log 2>&1 || client_status=$?
server_status=0
wait "$server" || server_status=$?
cat server.log client.log
echo "client: $client_status, server: $server_status"
check_error_lines server.log client.log
[ "$client_status" -eq 0 ] && [ "$server_status" -eq 0 ]
