#!/usr/bin/env bash
# Makes the .deb of the build tree $1, installs it with apt-get as a user would, runs
# the installed program for its usage line, checks the package's dependencies (libssl3
# for the https build, scheme $2) and removes the package again. Needs root and a
# machine without a kinreaders package of its own: exits 77 (skipped) otherwise.
set -euo pipefail
build_dir=$1
scheme=$2

installed() { dpkg-query -W -f='${Status}' kinreaders 2>/dev/null | grep -q "ok installed"; }

if [[ $(id -u) != 0 ]]; then
  echo "skipped: installing a package needs root"
  exit 77
fi
if installed; then
  echo "skipped: a kinreaders package is installed already and is left alone"
  exit 77
fi

work=$(mktemp -d)
apt_options=(-y -q -o DPkg::Lock::Timeout=600 --no-install-recommends)
cleanup() {
  if installed; then DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" purge kinreaders; fi
  rm -rf "$work"
}
trap cleanup EXIT

cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work" >/dev/null
debs=("$work"/kinreaders_*.deb)
if [[ $scheme == https ]]; then expected_name=kinreaders_*-https_*.deb; else expected_name=kinreaders_*.deb; fi
# shellcheck disable=SC2053
[[ ${#debs[@]} == 1 && $(basename "${debs[0]}") == $expected_name ]] ||
  { echo "expected one package named $expected_name, found: ${debs[*]}"; exit 1; }

# apt-get wants a path that names a file, hence ./ in the working directory.
(cd "$work" && DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" install "./$(basename "${debs[0]}")")

depends=$(dpkg-query -W -f='${Depends}' kinreaders)
echo "Depends: $depends"
if [[ $scheme == https ]]; then
  [[ $depends == *libssl3* ]] || { echo "the https package must depend on libssl3"; exit 1; }
else
  [[ $depends != *libssl* ]] || { echo "the http package must not depend on libssl"; exit 1; }
fi

usage=$(cd "$work" && /usr/bin/kinreaders | od -An -c | tr -s ' ')
expected=$(printf 'usage: kinreaders username\r\n' | od -An -c | tr -s ' ')
[[ $usage == "$expected" ]] || { echo "usage line:$usage, expected:$expected"; exit 1; }
[[ -f /usr/share/doc/kinreaders/README.md ]] || { echo "no README installed"; exit 1; }

DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" purge kinreaders
[[ ! -e /usr/bin/kinreaders ]] || { echo "/usr/bin/kinreaders is left after removal"; exit 1; }
echo "installed, ran and removed $(basename "${debs[0]}")"
