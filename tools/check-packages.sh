#!/usr/bin/env bash
# Checks the packages of the build trees that tools/test.sh made, without installing
# anything: each tree's packages are made again with cpack into a temporary directory and
# looked at from outside.
#   Linux (build, build-https, build-dreamwidth): the hardening of the program (hardening-check, and the
#     CET notes of its objects), lintian on the .deb, its control fields, files, copyright
#     file, changelog and manual page (dpkg-deb), its dependencies (apt-get install
#     --simulate), the program run from a `dpkg-deb -x` tree for its usage line, and the
#     .tar.gz holding the stripped program and the licence.
#   Windows (build-windows, build-windows-https): the ZIP's files, each exe's PE flags
#     (ASLR, high-entropy VA, NX), its imports (KnownDLLs only), its call to
#     SetDefaultDllDirectories and its stack protector; the https ZIP also holds the
#     Dreamwidth build, kinreaders-dreamwidth.exe.
#   --version of each program names its service (journal service or Dreamwidth).
#   Reproducibility: the https tree of each kind is built once more from a copy of the
#     sources in another directory; both give byte-identical packages with the same
#     SOURCE_DATE_EPOCH.
# Arguments name other build trees (the kind and scheme are read from each tree's cache).
# Exits non-zero when any check fails.
# Run as root on Debian: installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

bash tools/install-missing.sh lintian devscripts mandoc groff-base binutils-mingw-w64-x86-64 \
  python3 git ca-certificates libssl3

if (($#)); then trees=("$@"); else
  trees=(build build-https build-dreamwidth build-windows build-windows-https)
fi
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 1765756800)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

cache_value() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }
is_windows() { grep -q 'CMAKE_SYSTEM_NAME "Windows"' "$1"/CMakeFiles/*/CMakeSystem.cmake; }

# Builds what the packages hold (a no-op in a tree that is built) and makes them in $2.
make_packages() {
  local tree=$1 out=$2 targets=(kinreaders)
  is_windows "$tree" || targets+=(kinreaders_package_docs)
  # The Windows https ZIP also holds the Dreamwidth exe.
  if is_windows "$tree" && [[ $(cache_value "$tree" KINREADERS_FRIEND_DATA_SCHEME) == https ]]; then
    targets+=(kinreaders_dreamwidth)
  fi
  cmake --build "$tree" -j4 --target "${targets[@]}" >/dev/null
  cpack --config "$tree/CPackConfig.cmake" -B "$out" >"$out.log" 2>&1 ||
    { cat "$out.log"; return 1; }
  rm -rf "$out/_CPack_Packages"
}

check_linux() {
  local tree=$1 out=$2 scheme service package name=kinreaders
  scheme=$(cache_value "$tree" KINREADERS_FRIEND_DATA_SCHEME)
  service=$(cache_value "$tree" KINREADERS_FRIEND_DATA_SERVICE)
  package=kinreaders
  [[ $scheme == https ]] && package=kinreaders-https
  # The Dreamwidth build installs beside the others under names of its own.
  [[ $service == dreamwidth ]] && package=kinreaders-dreamwidth name=kinreaders-dreamwidth
  local debs=("$out"/*.deb) archives=("$out"/*.tar.gz)
  [[ ${#debs[@]} == 1 && $(basename "${debs[0]}") == "${package}_"*.deb ]] ||
    { fail "$tree: expected one ${package}_*.deb, found ${debs[*]}"; return; }
  local deb=${debs[0]}

  # The program as packaged: stripped, hardened. Fortify: hardening-check counts calls
  # to the __*_chk functions, which the compiler uses only where it knows a buffer's size;
  # this program's buffers are all sized at run time, so it finds none, and the flag is
  # checked in the build instead. The CET note is dropped by the linker because Debian
  # 12's own start files (crt1.o, crti.o) carry none, so the program's objects are checked.
  local root=$work/root-$package
  dpkg-deb -x "$deb" "$root"
  local program=$root/usr/bin/$name
  # Output is read whole before it is searched: with pipefail, grep -q ending a pipe early
  # would fail the writer and turn a match into a miss.
  if grep -q '\.symtab' <<<"$(readelf -S "$program")"; then fail "$tree: unstripped program"; else
    pass "$tree: program stripped"; fi
  if hardening-check --nofortify --nocfprotection "$program"; then
    pass "$tree: hardening-check"
  else fail "$tree: hardening-check"; fi
  local flags
  flags=$(cat "$tree"/CMakeFiles/kinreaders_core.dir/flags.make)
  for flag in -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection \
    -fcf-protection -Werror=format-security; do
    [[ $flags == *"$flag"* ]] || fail "$tree: the core is built without $flag"
  done
  local unmarked
  unmarked=$(find "$tree/CMakeFiles/kinreaders_core.dir" -name '*.o' -exec sh -c \
    'readelf -n "$1" | grep -q "x86 feature: IBT, SHSTK" || echo "$1"' _ {} \;)
  if [[ -z $unmarked ]]; then pass "$tree: objects built for IBT and SHSTK"; else
    fail "$tree: objects without CET notes: $unmarked"; fi

  if lintian --fail-on error,warning "$deb"; then pass "$tree: lintian $(basename "$deb")"
  else fail "$tree: lintian $(basename "$deb")"; fi

  local info contents
  info=$(dpkg-deb --info "$deb")
  contents=$(dpkg-deb --contents "$deb")
  grep -q "^ Package: $package\$" <<<"$info" || fail "$tree: Package is not $package"
  # The extended description: lines after the synopsis, each indented by one space.
  [[ $(sed -n '/^ Description:/,/^ [A-Z][a-z-]*:/p' <<<"$info" | grep -c '^  ') -ge 3 ]] ||
    fail "$tree: no extended description"
  local depends
  depends=$(sed -n 's/^ Depends: //p' <<<"$info")
  if [[ $service == dreamwidth ]]; then
    [[ $depends == *libssl3* && $depends == *ca-certificates* ]] ||
      fail "$tree: Depends lacks libssl3 or ca-certificates: $depends"
    ! grep -q "^ \(Provides\|Conflicts\|Replaces\):" <<<"$info" ||
      fail "$tree: the Dreamwidth package provides, conflicts or replaces"
  elif [[ $scheme == https ]]; then
    [[ $depends == *libssl3* && $depends == *ca-certificates* ]] ||
      fail "$tree: Depends lacks libssl3 or ca-certificates: $depends"
    for field in Provides Conflicts Replaces; do
      grep -q "^ $field: kinreaders\$" <<<"$info" || fail "$tree: no $field: kinreaders"
    done
  else
    [[ $depends != *libssl* ]] || fail "$tree: the http package depends on libssl: $depends"
    ! grep -q "^ \(Provides\|Conflicts\|Replaces\):" <<<"$info" ||
      fail "$tree: the http package provides, conflicts or replaces"
  fi
  for file in "usr/bin/$name" "usr/share/doc/$package/copyright" \
    "usr/share/doc/$package/changelog.gz" "usr/share/doc/$package/README.md" \
    "usr/share/man/man1/$name.1.gz"; do
    grep -q " \./$file\$" <<<"$contents" || fail "$tree: no /$file in the .deb"
  done
  local copyright=$root/usr/share/doc/$package/copyright
  if [[ -f $copyright ]] &&
    head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' &&
    grep -qx 'Copyright: 2026 The kinreaders authors' "$copyright" &&
    grep -qx 'License: Expat' "$copyright" &&
    grep -q '^ Permission is hereby granted' "$copyright"; then
    pass "$tree: copyright in the machine-readable format"
  else fail "$tree: copyright file"; fi
  grep -q "^$package (" <<<"$(zcat "$root/usr/share/doc/$package/changelog.gz")" ||
    fail "$tree: the changelog does not name $package"
  local manual=$root/usr/share/man/man1/$name.1.gz
  if mandoc -T lint -W warning "$manual" && zcat "$manual" | groff -ww -z -man 2>&1 |
    { ! grep .; }; then pass "$tree: manual page"
  else fail "$tree: manual page lint"; fi
  grep -q "^$name \\\\- " <<<"$(zcat "$manual")" || fail "$tree: the manual page's NAME is not $name"

  # Dependencies resolve on this system; nothing is installed. apt-get wants ./ before a
  # file name.
  if (cd "$out" && apt-get install --simulate -q -o Debug::NoLocking=1 "./$(basename "$deb")") \
    >"$work/simulate.log" 2>&1 && grep -q "^Inst $package " "$work/simulate.log"; then
    pass "$tree: apt-get install --simulate"
  else
    cat "$work/simulate.log"
    fail "$tree: dependencies do not resolve"
  fi
  local usage expected
  usage=$(cd "$work" && "$program" | od -An -c | tr -s ' ')
  expected=$(printf 'usage: kinreaders username\r\n' | od -An -c | tr -s ' ')
  if [[ $usage == "$expected" ]]; then pass "$tree: usage line from the unpacked .deb"
  else fail "$tree: usage line:$usage, expected:$expected"; fi
  check_version "$tree" "$service" "$(cd "$work" && "$program" --version)"

  [[ ${#archives[@]} == 1 ]] || { fail "$tree: expected one .tar.gz: ${archives[*]}"; return; }
  local listing
  listing=$(tar -tzf "${archives[0]}")
  if ! grep -q "/bin/$name\$" <<<"$listing" ||
    ! grep -q "/share/doc/$package/copyright\$" <<<"$listing"; then
    fail "$tree: the .tar.gz lacks the program or the licence"
  fi
  tar -tvzf "${archives[0]}" | awk '$2 != "0/0" { bad = 1 } END { exit bad }' ||
    fail "$tree: the .tar.gz names an owner other than 0/0"
}

# --version names the service in a Dreamwidth build ("friend-data service: dreamwidth"
# after the first line) and prints what it always printed in the journal service's.
check_version() {
  local tree=$1 service=$2 version
  version=$(tr -d '\r' <<<"$3")
  local second
  second=$(sed -n 2p <<<"$version")
  if [[ $service == dreamwidth && $second == "friend-data service: dreamwidth" ]] ||
    [[ $service != dreamwidth && $second == "friend-data URL: "* ]]; then
    pass "$tree: --version tells the service (${service:-livejournal})"
  else fail "$tree: --version does not tell the service ${service:-livejournal}: $version"; fi
}

check_windows() {
  local tree=$1 out=$2 objdump=x86_64-w64-mingw32-objdump scheme
  scheme=$(cache_value "$tree" KINREADERS_FRIEND_DATA_SCHEME)
  local zips=("$out"/*.zip)
  [[ ${#zips[@]} == 1 ]] || { fail "$tree: expected one .zip: ${zips[*]}"; return; }
  local members
  members=$(python3 -c 'import sys, zipfile; print("\n".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))' "${zips[0]}")
  # The https ZIP also holds the Dreamwidth build, trusting the system's store as well.
  local programs=(kinreaders)
  [[ $scheme == https ]] && programs+=(kinreaders-dreamwidth)
  for file in "${programs[@]/%/.exe}" README.md LICENSE; do
    grep -q "/$file\$" <<<"$members" || fail "$tree: no $file in $(basename "${zips[0]}")"
  done
  local program
  for program in "${programs[@]}"; do
    check_windows_exe "$tree" "${zips[0]}" "$program"
  done
}

# One exe of a Windows ZIP: PE flags, imports, stack protector, stripped, --version.
check_windows_exe() {
  local tree=$1 zip=$2 program=$3 objdump=x86_64-w64-mingw32-objdump
  local exe
  exe=$work/$(basename "$tree")-$program.exe
  python3 -c 'import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
name = next(n for n in z.namelist() if n.endswith("/" + sys.argv[3]))
open(sys.argv[2], "wb").write(z.read(name))' "$zip" "$exe" "$program.exe" ||
    { fail "$tree: $program.exe not in the ZIP"; return; }
  local headers
  headers=$($objdump -p "$exe")
  for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
    if grep -q "^[[:space:]]*$flag\$" <<<"$headers"; then pass "$tree: $program.exe has $flag"
    else fail "$tree: $program.exe lacks $flag"; fi
  done
  # Every DLL it imports ships with Windows, no MinGW runtime (libssp, libstdc++, libgcc,
  # libwinpthread) beside it; and each is one of Windows' KnownDLLs (or ntdll, or an API
  # set), which, with the DLLs they depend on, are never looked for in the exe's own
  # folder. Any other system DLL (the https build's secur32 and crypt32) the program
  # loads from the system folder itself. advapi32 is a KnownDLL, but its Crypt functions
  # (libssp's seed) forward to cryptsp.dll, which is not, and bring in more beside the
  # exe before main: the exe must not import it.
  local dlls foreign
  dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr '[:upper:]' '[:lower:]' | sort -u)
  foreign=$(grep -Ev '^(kernel32|msvcrt|ws2_32|shell32|user32|ntdll|api-ms-win-[a-z0-9-]+)\.dll$' <<<"$dlls" || true)
  if [[ -z $foreign ]]; then pass "$tree: $program.exe imports only KnownDLLs, no advapi32 (${dlls//$'\n'/ })"
  else fail "$tree: $program.exe imports $foreign"; fi
  # Both exes, http and https, keep every DLL loaded after start-up to the system folder
  # (process_windows.cc). The function is looked up by name, not imported, because it
  # came to Windows 7 with an update: its name is in the exe once, for that lookup.
  local lookups
  lookups=$(x86_64-w64-mingw32-strings -a "$exe" | grep -c '^SetDefaultDllDirectories$' || true)
  if [[ $lookups == 1 ]]; then pass "$tree: $program.exe calls SetDefaultDllDirectories"
  else fail "$tree: $program.exe names SetDefaultDllDirectories $lookups times, not once"; fi
  # The program's own guard and failure routine (stack_protector_windows.cc), and
  # functions that check the guard before they return.
  local symbols built=$tree/$program.exe
  symbols=$(x86_64-w64-mingw32-nm "$built")
  if grep -q ' [DB] __stack_chk_guard$' <<<"$symbols" && grep -q ' T __stack_chk_fail$' <<<"$symbols" &&
    grep -q 'call.*<__stack_chk_fail>' <<<"$($objdump -d "$built")"; then
    pass "$tree: stack protector in $program.exe (its own guard, checked by protected functions)"
  else fail "$tree: no stack protector in $built"; fi
  if grep -q 'no symbols' <<<"$(x86_64-w64-mingw32-nm "$exe" 2>&1)"; then pass "$tree: $program.exe stripped"
  else fail "$tree: the packaged $program.exe has symbols"; fi
  # Under Wine, when it is there: --version tells the two exes apart.
  if command -v wine >/dev/null && [[ -d $tree/wine-prefix ]]; then
    local service=livejournal
    [[ $program == kinreaders-dreamwidth ]] && service=dreamwidth
    check_version "$tree: $program.exe" "$service" \
      "$(WINEPREFIX=$PWD/$tree/wine-prefix WINEDEBUG=-all wine "$exe" --version 2>/dev/null | tr -d '\r')"
  fi
}

# The same tree's settings, built again from a copy of the sources in another directory.
check_reproducible() {
  local tree=$1 out=$2
  local copy=$work/elsewhere/a-longer-directory/kinreaders-copy
  mkdir -p "$copy"
  git ls-files -z --cached --others --exclude-standard |
    tar --null -T - -cf - | tar -xf - -C "$copy"
  local settings=()
  mapfile -t settings < <(sed -n 's/^\(KINREADERS_[A-Z_]*\|CMAKE_BUILD_TYPE\|CMAKE_TOOLCHAIN_FILE\):[A-Z]*=\(.*\)$/-D\1=\2/p' \
    "$tree/CMakeCache.txt" | grep -v '^-DKINREADERS_\(BUILD_TESTS\|E2E_\|GOOGLETEST\|WINE\|OPENSSL\|GZIP\)')
  settings=("${settings[@]//$source_dir/$copy}")
  cmake -S "$copy" -B "$copy/build" -DKINREADERS_BUILD_TESTS=OFF "${settings[@]}" >/dev/null
  make_packages "$copy/build" "$out-copy"
  local package
  for package in "$out"/*.deb "$out"/*.tar.gz "$out"/*.zip; do
    [[ -e $package ]] || continue
    if cmp "$package" "$out-copy/$(basename "$package")"; then
      pass "$tree: $(basename "$package") byte-identical from another directory"
    else fail "$tree: $(basename "$package") differs when built in another directory"; fi
  done
  rm -rf "$copy"
}

for tree in "${trees[@]}"; do
  [[ -f $tree/CMakeCache.txt ]] || { fail "$tree: no build tree"; continue; }
  echo "== $tree"
  out=$work/packages-$(basename "$tree")
  mkdir -p "$out"
  make_packages "$tree" "$out" || { fail "$tree: cpack"; continue; }
  if is_windows "$tree"; then check_windows "$tree" "$out"; else check_linux "$tree" "$out"; fi
  if [[ $(cache_value "$tree" KINREADERS_FRIEND_DATA_SCHEME) == https ]]; then
    check_reproducible "$tree" "$out"
  fi
done
if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "every package check passed"
