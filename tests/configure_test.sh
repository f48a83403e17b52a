#!/usr/bin/env bash
# Configures the project in a temporary tree with each faulty setting of the table and
# expects the configure step to refuse it with the message given, then with the extreme
# settings that it must accept; then checks the hardening flags of the compiler
# and linker for each build type and with a maintainer's flags.
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cases=(
  $'KINREADERS_CLIENT_PRODUCT_TOKEN=kinreaders/1.1\r\nX-Injected: 1|holds a control character \\(code 13\\)'
  $'KINREADERS_CLIENT_PRODUCT_TOKEN=kinreaders/1.1\nX-Injected: 1|holds a control character \\(code 10\\)'
  $'KINREADERS_CLIENT_PRODUCT_TOKEN=kinreaders\t1.1|holds a control character \\(code 9\\)'
  $'KINREADERS_CLIENT_PRODUCT_TOKEN=kinreaders/1.1\x7f|holds a control character \\(code 127\\)'
  $'KINREADERS_JOURNAL_LINK_DOMAIN=journal.test\nX|KINREADERS_JOURNAL_LINK_DOMAIN holds a control character \\(code 10\\)'
  'KINREADERS_FRIEND_DATA_SCHEME=ftp|must be http or https'
  'KINREADERS_TLS_TRUSTED_CA_FILE=/nonexistent/ca.pem|no file /nonexistent/ca.pem'
  'KINREADERS_DOWNLOAD_TIME_LIMIT_SECONDS=0|from 1 to 999999999, not "0"'
  'KINREADERS_DOWNLOAD_TIME_LIMIT_SECONDS=10m|not "10m"'
  'KINREADERS_CONNECT_TIMEOUT_SECONDS=030|KINREADERS_CONNECT_TIMEOUT_SECONDS must be a whole number of seconds from 1'
  'KINREADERS_CONNECT_TIMEOUT_SECONDS=0|KINREADERS_CONNECT_TIMEOUT_SECONDS must be a whole number of seconds from 1'
  'KINREADERS_IO_TIMEOUT_SECONDS=2.5|KINREADERS_IO_TIMEOUT_SECONDS must be a whole number'
  'KINREADERS_IO_TIMEOUT_SECONDS=|KINREADERS_IO_TIMEOUT_SECONDS must be a whole number'
  'KINREADERS_DOWNLOAD_TIME_LIMIT_SECONDS=-600|KINREADERS_DOWNLOAD_TIME_LIMIT_SECONDS must be a whole number'
  'KINREADERS_DOWNLOAD_TIME_LIMIT_SECONDS=1000000000|to 999999999, not "1000000000"'
  'KINREADERS_MIN_CONNECTION_INTERVAL_MS=abc|KINREADERS_MIN_CONNECTION_INTERVAL_MS must be a whole number of'
  'KINREADERS_MIN_CONNECTION_INTERVAL_MS=-1|from 0 to 60000, not "-1"'
  'KINREADERS_MIN_CONNECTION_INTERVAL_MS=60001|from 0 to 60000, not "60001"'
  'KINREADERS_MIN_CONNECTION_INTERVAL_MS=100000|from 0 to 60000, not "100000"'
  'KINREADERS_MIN_CONNECTION_INTERVAL_MS=0200|from 0 to 60000, not "0200"'
  'KINREADERS_MIN_CONNECTION_INTERVAL_MS=0.2|from 0 to 60000, not "0.2"'
  'KINREADERS_MIN_CONNECTION_INTERVAL_MS=200ms|from 0 to 60000, not "200ms"'
  'KINREADERS_MIN_CONNECTION_INTERVAL_MS=|from 0 to 60000, not ""'
  'KINREADERS_FRIEND_DATA_HOST=https://localhost:52443|KINREADERS_FRIEND_DATA_HOST must be a host name'
  'KINREADERS_FRIEND_DATA_HOST=localhost:8080/misc|KINREADERS_FRIEND_DATA_HOST must be a host name'
  'KINREADERS_FRIEND_DATA_HOST=|KINREADERS_FRIEND_DATA_HOST must be a host name'
  'KINREADERS_FRIEND_DATA_HOST=:8080|KINREADERS_FRIEND_DATA_HOST must be a host name'
  'KINREADERS_FRIEND_DATA_HOST=user@localhost|KINREADERS_FRIEND_DATA_HOST must be a host name'
  'KINREADERS_FRIEND_DATA_HOST=localhost:|the port must be a number from 1 to 65535'
  'KINREADERS_FRIEND_DATA_HOST=localhost:http|the port must be a number from 1 to 65535'
  'KINREADERS_FRIEND_DATA_HOST=localhost:0|the port must be a number from 1 to 65535'
  'KINREADERS_FRIEND_DATA_HOST=localhost:65536|the port must be a number from 1 to 65535'
  'KINREADERS_FRIEND_DATA_HOST=localhost:8080:1|the port must be a number from 1 to 65535'
  'KINREADERS_FRIEND_DATA_SERVICE=LiveJournal|must be livejournal or dreamwidth, not "LiveJournal"'
  'KINREADERS_FRIEND_DATA_SERVICE=|must be livejournal or dreamwidth, not ""'
  'KINREADERS_FRIEND_DATA_CONNECT_ADDRESS=localhost|must be empty or an IPv4 address such as 127.0.0.1, not "localhost"'
  'KINREADERS_FRIEND_DATA_CONNECT_ADDRESS=256.0.0.1|must be empty or an IPv4 address'
  'KINREADERS_FRIEND_DATA_CONNECT_ADDRESS=127.0.0.01|must be empty or an IPv4 address'
  'KINREADERS_FRIEND_DATA_CONNECT_ADDRESS=127.0.0.1:80|must be empty or an IPv4 address'
  'KINREADERS_TLS_TRUSTED_CA_FILE=/tmp/ca;b.pem|the build cannot read a file whose path'
)
failed=0
for row in "${cases[@]}"; do
  setting=${row%|*}
  message=${row##*|}
  output=$(cmake -S "$source_dir" -B "$work/build" -DKINREADERS_BUILD_TESTS=OFF "-D$setting" 2>&1)
  status=$?
  rm -rf "$work/build"
  if [[ $status == 0 ]] || ! grep -Eq "$message" <<<"$output"; then
    echo "not refused as expected ($message): $(printf '%q' "$setting")"
    echo "$output" | tail -5
    failed=1
  fi
done
# The extremes that must pass, each row one configure; the program alone needs no
# GoogleTest (a find_package of it would fail here).
accepted=(
  '-DKINREADERS_CONNECT_TIMEOUT_SECONDS=1 -DKINREADERS_IO_TIMEOUT_SECONDS=999999999 -DKINREADERS_DOWNLOAD_TIME_LIMIT_SECONDS=999999999'
  '-DKINREADERS_FRIEND_DATA_HOST=127.0.0.1:65535'
  '-DKINREADERS_MIN_CONNECTION_INTERVAL_MS=0'
  '-DKINREADERS_MIN_CONNECTION_INTERVAL_MS=60000'
  '-DKINREADERS_FRIEND_DATA_HOST=friend-data.example_1:1'
  '-DKINREADERS_FRIEND_DATA_HOST=localhost:00080'
  '-DKINREADERS_FRIEND_DATA_SERVICE=dreamwidth -DKINREADERS_FRIEND_DATA_CONNECT_ADDRESS=255.255.255.255'
)
# Dreamwidth's defaults (shown in row order: host, link domain, interval, scheme), in a
# new tree and in one switched from service to service; a value given stays whatever the
# service.
service_steps=(
  '-DKINREADERS_FRIEND_DATA_SERVICE=dreamwidth|"dreamwidth.org" "dreamwidth.org" "334" "https"'
  '-DKINREADERS_FRIEND_DATA_SERVICE=livejournal|"www.livejournal.com" "livejournal.com" "200" "http"'
  '-DKINREADERS_FRIEND_DATA_SERVICE=dreamwidth|"dreamwidth.org" "dreamwidth.org" "334" "https"'
  '-DKINREADERS_MIN_CONNECTION_INTERVAL_MS=1000|"dreamwidth.org" "dreamwidth.org" "1000" "https"'
  '-DKINREADERS_FRIEND_DATA_SERVICE=livejournal|"www.livejournal.com" "livejournal.com" "1000" "http"'
)
for step in "${service_steps[@]}"; do
  output=$(cmake -S "$source_dir" -B "$work/build" -DKINREADERS_BUILD_TESTS=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON "${step%|*}" 2>&1)
  shown=$(grep -E 'KINREADERS_(FRIEND_DATA_HOST|FRIEND_DATA_SCHEME|JOURNAL_LINK_DOMAIN|MIN_CONNECTION_INTERVAL_MS) =' \
    <<<"$output" | sed 's/.* = //' | tr '\n' ' ')
  if [[ "$shown" != "${step#*|} " ]]; then
    echo "service defaults after ${step%|*}: $shown, not ${step#*|}"
    failed=1
  fi
done
rm -rf "$work/build"
for row in "${accepted[@]}"; do
  read -ra settings <<<"$row"
  if ! output=$(cmake -S "$source_dir" -B "$work/build" -DKINREADERS_BUILD_TESTS=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON "${settings[@]}" 2>&1); then
    echo "refused: $row"
    echo "$output" | tail -5
    failed=1
  fi
  rm -rf "$work/build"
done

# Text settings holding what CMake's lists, quoting and configure_file treat specially
# reach the program byte for byte: the configure step prints them whole, and the
# generated sources, compiled with a probe that prints the constants, give them back.
token=$'kinreaders/1.0.0 (+https://example.org/kinreaders; you@example.org; ; en-US) "q" \\ \\; $HOME ${PROJECT_VERSION} @PROJECT_VERSION@ #x [y ]] ??= \xc3\xa9 end\\'
domain=$'journal.test;x[ "a" $b #c [[;]] \\'
if output=$(cmake -S "$source_dir" -B "$work/build" -DKINREADERS_BUILD_TESTS=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON "-DKINREADERS_CLIENT_PRODUCT_TOKEN=$token" \
  "-DKINREADERS_JOURNAL_LINK_DOMAIN=$domain" 2>&1); then
  for line in "KINREADERS_CLIENT_PRODUCT_TOKEN = \"$token\"" \
    "KINREADERS_JOURNAL_LINK_DOMAIN = \"$domain\""; do
    grep -qxF -- "--   $line" <<<"$output" || { echo "configure did not print: $line"; failed=1; }
  done
  cat >"$work/probe.cc" <<'PROBE'
#include <cstdio>

#include "main/build_settings.h"

int main() {
  std::printf("%s\n%s\n", kinreaders::kClientProductToken, kinreaders::kJournalLinkDomain);
}
PROBE
  compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$work/build/CMakeCache.txt")
  if "$compiler" -std=c++20 -Wall -Wextra -Werror -I "$work/build/generated/include" \
    "$work/build/generated/kinreaders/build_settings.cc" "$work/probe.cc" -o "$work/probe"; then
    if ! cmp <("$work/probe") <(printf '%s\n%s\n' "$token" "$domain"); then
      echo "the program's settings differ from those given:"
      grep -E 'kClientProductToken|kJournalLinkDomain' \
        "$work/build/generated/kinreaders/build_settings.cc"
      failed=1
    fi
  else
    echo "the generated settings do not compile"
    failed=1
  fi
else
  echo "refused: a token and a link domain with special characters"
  echo "$output" | tail -5
  failed=1
fi
rm -rf "$work/build"

# The hardening of the optimised builds, and a maintainer's flags added to it (CMake itself
# ignores CPPFLAGS). Each row: build type, CPPFLAGS, CXXFLAGS, flags the core must be
# compiled with, flags it must not be compiled with.
hardening_cases=(
  'Release|||-fstack-protector-strong -D_FORTIFY_SOURCE=2 -Werror=format-security -fstack-clash-protection -fcf-protection -fPIE|-fPIC'
  'RelWithDebInfo|||-fstack-protector-strong -D_FORTIFY_SOURCE=2 -fstack-clash-protection|'
  'Debug|||-fPIE|-fstack-protector-strong -D_FORTIFY_SOURCE=2'
  'Release|-D_FORTIFY_SOURCE=3 -DMAINTAINER_MACRO||-D_FORTIFY_SOURCE=3 -DMAINTAINER_MACRO -fstack-protector-strong|-D_FORTIFY_SOURCE=2'
  'Release||-fno-stack-protector -fcf-protection=none|-fno-stack-protector -fcf-protection=none -D_FORTIFY_SOURCE=2|-fstack-protector-strong -fcf-protection'
)
for row in "${hardening_cases[@]}"; do
  IFS='|' read -r build_type cppflags cxxflags wanted unwanted <<<"$row"
  if ! output=$(CPPFLAGS=$cppflags CXXFLAGS=$cxxflags cmake -S "$source_dir" -B "$work/build" \
    -DKINREADERS_BUILD_TESTS=OFF "-DCMAKE_BUILD_TYPE=$build_type" 2>&1); then
    echo "$output" | tail -5
    failed=1
    continue
  fi
  flags="$(grep '^CXX_FLAGS' "$work/build/CMakeFiles/kinreaders_core.dir/flags.make") "
  link=$(cat "$work/build/CMakeFiles/kinreaders.dir/link.txt")
  rm -rf "$work/build"
  for flag in $wanted; do
    [[ $flags == *" $flag "* ]] || { echo "$row: compiled without $flag: $flags"; failed=1; }
  done
  for flag in $unwanted; do
    [[ $flags != *" $flag "* ]] || { echo "$row: compiled with $flag: $flags"; failed=1; }
  done
  if [[ $build_type != Debug && $link != *"-pie -Wl,-z,relro -Wl,-z,now"* ]]; then
    echo "$row: linked without PIE or full RELRO: $link"
    failed=1
  fi
done
exit $failed
