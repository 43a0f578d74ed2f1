#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# As root it uses apt-get directly, otherwise sudo when it exists; with
# neither it names the packages to install and fails.
set -euo pipefail

packages=(cmake ninja-build g++ make libgtest-dev libbenchmark-dev qt6-base-dev qt6-svg-dev libmpfr-dev libgmp-dev
          python3 dpkg-dev desktop-file-utils lintian xvfb xauth fonts-wine fonts-liberation fonts-dejavu-core poppler-utils)
# The modern peers of make bench (SLEEF) and the command line's JSON.
packages+=(libsleef-dev nlohmann-json3-dev libcli11-dev)
# The SHA-256 of loaded kernel libraries in the JSON outputs (OpenSSL's libcrypto).
packages+=(libssl-dev)
# The kernel worker's seccomp filter.
packages+=(libseccomp-dev)
# The test that runs shards of accuracy --search side by side and merges them.
packages+=(parallel)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "error: not root and no sudo. Install these Debian packages, then run again:" >&2
  echo "  apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing them with ${as_root[*]:+${as_root[*]} }apt-get"
export DEBIAN_FRONTEND=noninteractive
if ! "${as_root[@]}" apt-get update || ! "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
  echo "error: apt-get could not install them. Install these Debian packages, then run again:" >&2
  echo "  apt-get install ${missing[*]}" >&2
  exit 1
fi
