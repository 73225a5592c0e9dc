#!/usr/bin/env bash
# Installs the Debian packages that deps/*.txt list and that this machine lacks.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

wanted=$(sed -e 's/#.*//' "$top"/deps/*.txt | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for pkg in $wanted; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Tests check that numbers in data files mean the same under a locale with a decimal comma.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $sudo sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen 2>/dev/null || true
  $sudo locale-gen >/dev/null 2>&1 || echo "setup: could not make the de_DE.UTF-8 locale; locale tests will skip"
fi
