#!/usr/bin/env bash
# Builds the packages a user installs, from this source tree, and leaves them in one
# folder: the http and https .deb and .tar.gz (Linux), and the http and https ZIPs
# (Windows) where MinGW-w64 is installed. Program-only builds, without the tests, so
# neither GoogleTest nor Python's tests are needed. Run as root on Debian 12: installs
# what is missing first (the compiler, CMake, OpenSSL's headers, dpkg's tools).
#
# Usage: tools/build-packages.sh [--windows | --no-windows] [-DNAME=VALUE ...]
#   --windows      installs MinGW-w64 when missing and makes the ZIPs too
#   --no-windows   makes no ZIP, even where MinGW-w64 is installed
#   -DNAME=VALUE   a build-time setting for every package, such as your product token:
#                  -DKINREADERS_CLIENT_PRODUCT_TOKEN="kinreaders/1.0.0 (+https://example.org/me; me@example.org)"
# The build trees go to build-packages/ in the source tree, the packages to
# build-packages/out/ (KINREADERS_PACKAGES_DIR names another folder).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
trees=$root/build-packages
out=${KINREADERS_PACKAGES_DIR:-$trees/out}
mingw=x86_64-w64-mingw32-g++-posix

windows=auto
settings=()
for argument in "$@"; do
  case $argument in
    --windows) windows=yes ;;
    --no-windows) windows=no ;;
    -D*) settings+=("$argument") ;;
    *)
      echo "build-packages: unknown argument $argument" >&2
      echo "usage: tools/build-packages.sh [--windows | --no-windows] [-DNAME=VALUE ...]" >&2
      exit 2
      ;;
  esac
done

# dpkg-dev and file: CPack finds the .deb's library dependencies with dpkg-shlibdeps.
# python3 writes the archives in a fixed order, so that the same commit gives the same
# bytes.
packages=(g++ cmake make libssl-dev dpkg-dev file python3)
[[ $windows == yes ]] && packages+=(g++-mingw-w64-x86-64-posix)
bash "$root/tools/install-missing.sh" "${packages[@]}"
windows_asked=$windows
if [[ $windows == auto ]]; then
  if command -v "$mingw" >/dev/null; then windows=yes; else windows=no; fi
fi

# The same commit packaged anywhere gives the same bytes.
if [[ -z ${SOURCE_DATE_EPOCH:-} ]] && git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
fi

kinds=(http https)
[[ $windows == yes ]] && kinds+=(windows-http windows-https)
jobs=$(nproc 2>/dev/null || echo 2)
mkdir -p "$trees" "$out"
# Packages of an earlier run would sit beside the new ones under the same names' pattern.
rm -f "$out"/kinreaders[-_]*.deb "$out"/kinreaders-*.tar.gz "$out"/kinreaders-*.zip
for kind in "${kinds[@]}"; do
  tree=$trees/$kind
  configure=(-S "$root" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DKINREADERS_BUILD_TESTS=OFF
    "-DKINREADERS_FRIEND_DATA_SCHEME=${kind#windows-}")
  if [[ $kind == windows-* ]]; then
    configure+=("-DCMAKE_TOOLCHAIN_FILE=$root/cmake/toolchains/mingw-w64-x86_64.cmake")
  fi
  echo "== $kind: configuring and building in $tree"
  # --fresh: the settings given now are the ones built, whatever an earlier run gave.
  cmake --fresh "${configure[@]}" ${settings[@]+"${settings[@]}"} >"$tree.log" 2>&1 ||
    { cat "$tree.log"; exit 1; }
  cmake --build "$tree" -j "$jobs" >>"$tree.log" 2>&1 || { cat "$tree.log"; exit 1; }
  rm -rf "$tree/packages"
  (cd "$tree" && cpack -B "$tree/packages" >>"$tree.log" 2>&1) || { cat "$tree.log"; exit 1; }
  find "$tree/packages" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.tar.gz' -o -name '*.zip' \) \
    -exec cp {} "$out/" \;
done

echo "== the packages, in $out:"
shopt -s nullglob
for package in "$out"/*.deb "$out"/*.tar.gz "$out"/*.zip; do echo "   $(basename "$package")"; done
if [[ $windows_asked == auto && $windows == no ]]; then
  echo "== (no Windows ZIP: MinGW-w64 is not installed; tools/build-packages.sh --windows installs it)"
fi
https_debs=("$out"/kinreaders-https_*.deb)
echo "== install the https one (the one for today's service) with:"
echo "   apt-get install ${https_debs[0]}"
