#!/usr/bin/env bash
# Runs the project's online servers and the sample host twice on this machine: one hosts an
# Internet game and reports it to the master, the other lists it and joins it through NAT
# negotiation (the servers list every game as behind a NAT), then they exchange chat lines.
# Before joining, the client checks for a patch with the servers' version service over https,
# whose certificate comes from an authority made for this run. Both must finish the exchange.
#     internet_pair.sh <SampleHost program> <OnlineServers program>
set -euo pipefail
# Both hosts draw into SDL's offscreen driver: no windows open.
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
source "$(dirname "$0")/pair_logs.sh"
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
(umask 077 && printf '%s\n' "$SAMPLE_ONLINE_KEY" > game.key)
# The version service's certificate for 127.0.0.1, from an authority that only this run trusts.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj "/CN=Sample authority" \
  -keyout authority.key -out authority.pem 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=127.0.0.1" \
  -keyout service.key -out service.csr 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' > service.ext
openssl x509 -req -in service.csr -CA authority.pem -CAkey authority.key -CAcreateserial -days 1 \
  -extfile service.ext -out service.pem 2>/dev/null
SAMPLE_CA_FILE="$work/authority.pem"
export SAMPLE_CA_FILE
"$servers" --availability-port 0 --master-port 0 --list-port 0 --nat-port 0 --behind-nat 1 \
  --game kerravelon=game.key --https-port 0 --cert service.pem --key service.key \
  --version-reply '\newver\1\newvername\1.01\dlurl\https://127.0.0.1/patches/sample-1.01.exe' \
  --seconds 120 > services.txt &
pids+=($!)
for _ in $(seq 100); do
  [ "$(grep -c . services.txt 2>/dev/null || true)" -ge 5 ] && break
  sleep 0.1
done
cat services.txt
"$host" 3000 data --host-internet services.txt > server.log 2>&1 &
server=$!
pids+=("$server")
client_status=0
"$host" 3000 data --join-internet services.txt > client.log 2>&1 || client_status=$?
server_status=0
wait "$server" || server_status=$?
cat server.log client.log
echo "client: $client_status, server: $server_status"
check_error_lines server.log client.log
[ "$client_status" -eq 0 ] && [ "$server_status" -eq 0 ]
