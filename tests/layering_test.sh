#!/usr/bin/env bash
# The layers as the tree shows them. Each folder of src/ has a row below naming the
# folders whose files it may include besides its own; a folder without a row fails, so a
# new folder is given its place on purpose, and a new file is checked by its folder's
# row. Outside src/platform a file includes only the C++ standard library's headers, and
# so does every header of src/platform that such a file includes, down to the last one it
# pulls in: the rest of the program sees no header of a system or a library, not even
# through a seam. Prints each offending line with the rule it breaks; fails when there is
# one.
#
# Usage: layering_test.sh SOURCE_DIR                 checks SOURCE_DIR/src
#        layering_test.sh --self-check SOURCE_DIR    checks that copies of SOURCE_DIR/src
#          with one breach each fail, each on its breach, and that the copy itself passes
set -uo pipefail

# The house, lowest first.
declare -A may_include=(
  [base]=""
  [platform]="base"
  [tally]="base platform"
  [report]="base platform tally"
  [frienddata]="base platform"
  [main]="base platform frienddata tally report"
)

# The C++20 standard library's headers, the C library's among them in their <cname> form.
standard_headers=" algorithm any array atomic barrier bit bitset cassert cctype cerrno
  cfenv cfloat charconv chrono cinttypes climits clocale cmath codecvt compare complex
  concepts condition_variable coroutine csetjmp csignal cstdarg cstddef cstdint cstdio
  cstdlib cstring ctime cuchar cwchar cwctype deque exception execution filesystem format
  forward_list fstream functional future initializer_list iomanip ios iosfwd iostream
  istream iterator latch limits list locale map memory memory_resource mutex new numbers
  numeric optional ostream queue random ranges ratio regex scoped_allocator semaphore set
  shared_mutex source_location span sstream stack stdexcept stop_token streambuf string
  string_view syncstream system_error thread tuple type_traits typeindex typeinfo
  unordered_map unordered_set utility valarray variant vector version "
standard_headers=$(tr -s ' \n' ' ' <<<"$standard_headers")

# Headers of the compiler, not of a system, in the one file whose whole job is a branch
# per compiler.
declare -A compiler_headers=([base/compiler_hints.h]=" xmmintrin.h ")
# The JSON library, header-only and touching no system, in the one file that reads
# Dreamwidth's answers: no header of it reaches the rest of the program.
compiler_headers[frienddata/dreamwidth_edges.cc]=" nlohmann/json.hpp "

is_standard() { [[ $standard_headers == *" $1 "* ]]; }

# Checks the tree under $1 (a src folder); prints each breach, returns 1 when there is one.
check_tree() {
  local src=$1 breaches=0 line file number text folder target dir allowed
  local -A unknown_folders=() platform_headers=()
  breach() {
    echo "$1"
    breaches=$((breaches + 1))
  }
  while IFS= read -r file; do
    folder=${file%%/*}
    if [[ $file != */* ]]; then
      breach "src/$file: a file outside the folders of src/"
    elif [[ ! -v may_include[$folder] && ! -v unknown_folders[$folder] ]]; then
      unknown_folders[$folder]=1
      breach "src/$folder/: a folder without a row in tests/layering_test.sh"
    fi
  done < <(cd "$src" && find . -type f | sed 's|^\./||' | sort)

  while IFS= read -r line; do
    file=${line%%:*}
    line=${line#*:}
    number=${line%%:*}
    text=${line#*:}
    file=${file#"$src"/}
    folder=${file%%/*}
    [[ -v may_include[$folder] ]] || continue
    if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]*)\" ]]; then
      target=${BASH_REMATCH[1]}
      dir=${target%%/*}
      if [[ ! $target =~ ^[a-z_]+/[A-Za-z0-9_.]+$ ]]; then
        breach "src/$file:$number: $text: names no folder of src/ (\"folder/file\")"
      elif [[ $dir != "$folder" && " ${may_include[$folder]} " != *" $dir "* ]]; then
        allowed=${may_include[$folder]// /, }
        breach "src/$file:$number: $text: src/$folder includes from ${allowed:-no other folder}${allowed:+ only}"
      elif [[ $folder != platform && $dir == platform ]]; then
        platform_headers[$target]=src/$file
      fi
    elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]*)\> ]]; then
      target=${BASH_REMATCH[1]}
      [[ $folder == platform ]] || is_standard "$target" ||
        [[ ${compiler_headers[$file]:-} == *" $target "* ]] ||
        breach "src/$file:$number: $text: not a standard C++ header, outside src/platform"
    else
      breach "src/$file:$number: $text: an include that names no header"
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include' "$src")

  # The platform headers that other folders include, and what those pull in.
  local -a pending=("${!platform_headers[@]}")
  local -A seen=()
  while ((${#pending[@]})); do
    local header=${pending[-1]} by
    unset 'pending[-1]'
    [[ -v seen[$header] ]] && continue
    seen[$header]=1
    by=${platform_headers[$header]}
    [[ -f $src/$header ]] || continue
    while IFS= read -r line; do
      number=${line%%:*}
      text=${line#*:}
      if [[ $text =~ \<([^\>]*)\> ]]; then
        is_standard "${BASH_REMATCH[1]}" ||
          breach "src/$header:$number: $text: not a standard C++ header, in a header that $by includes from outside src/platform"
      elif [[ $text =~ \"(platform/[^\"]*)\" ]]; then
        platform_headers[${BASH_REMATCH[1]}]=$by
        pending+=("${BASH_REMATCH[1]}")
      fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$src/$header")
  done

  ((breaches == 0))
}

# Each case: a file of src/, a line added at its end, and what the failure must say.
self_check() {
  local source_dir=$1 work status=0
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  local cases=(
    'platform/console.cc|#include "frienddata/connection_pacer.h"|src/platform/console.cc:.*src/platform includes from base only'
    'tally/ranking.cc|#include "main/settings.h"|src/tally/ranking.cc:.*src/tally includes from base, platform only'
    'base/ascii.h|#include "platform/console.h"|src/base/ascii.h:.*src/base includes from no other folder'
    'report/report_page.cc|#include "frienddata/friend_data_store.h"|src/report/report_page.cc:.*src/report includes from base, platform, tally only'
    'frienddata/added_later.cc|#include "report/report_page.h"|src/frienddata/added_later.cc:.*src/frienddata includes from base, platform only'
    'tally/ranking.cc|#include "../main/settings.h"|src/tally/ranking.cc:.*names no folder'
    'tally/ranking.cc|#include "settings.h"|src/tally/ranking.cc:.*names no folder'
    'tally/ranking.cc|#include KINREADERS_HEADER|src/tally/ranking.cc:.*names no header'
    'tally/name_tally.cc|#include <signal.h>|src/tally/name_tally.cc:.*<signal.h>: not a standard'
    'tally/name_tally.cc|#include <share.h>|<share.h>: not a standard'
    'tally/name_tally.cc|#include <bcrypt.h>|<bcrypt.h>: not a standard'
    'tally/name_tally.cc|#include <subauth.h>|<subauth.h>: not a standard'
    'tally/name_tally.cc|#include <linux/mman.h>|<linux/mman.h>: not a standard'
    'main/main.cc|  #  include <windows.h>|src/main/main.cc:.*<windows.h>: not a standard'
    'frienddata/http_request.cc|#include <openssl/ssl.h>|<openssl/ssl.h>: not a standard'
    'frienddata/dreamwidth_edges.h|#include <nlohmann/json.hpp>|src/frienddata/dreamwidth_edges.h:.*<nlohmann/json.hpp>: not a standard'
    'base/result.h|#include <xmmintrin.h>|src/base/result.h:.*<xmmintrin.h>: not a standard'
    'platform/large_memory.h|#include <sys/mman.h>|src/platform/large_memory.h:.*<sys/mman.h>: not a standard C\+\+ header, in a header that src/(tally|report)/'
    'platform/tcp_socket.h|#include "platform/tls_certificate_windows.h"|src/platform/tls_certificate_windows.h:.*<bcrypt.h>: not a standard C\+\+ header, in a header that'
    'network/socket.cc|#include <string>|src/network/: a folder without a row'
    'loose.cc|#include <string>|src/loose.cc: a file outside the folders'
  )
  cp -r "$source_dir/src" "$work/src"
  if ! output=$(check_tree "$work/src"); then
    echo "FAIL: the tree itself does not pass:"
    echo "$output"
    return 1
  fi
  # One copy per case, each checked in a process of its own, all at once.
  local entry file added expected copy n=0
  for entry in "${cases[@]}"; do
    n=$((n + 1))
    IFS='|' read -r file added expected <<<"$entry"
    copy=$work/case-$n
    cp -r "$work/src" "$copy"
    mkdir -p "$(dirname "$copy/$file")"
    printf '%s\n' "$added" >>"$copy/$file"
    (
      if output=$(check_tree "$copy"); then
        echo "FAIL: passed with '$added' in src/$file"
      elif ! grep -qE "$expected" <<<"$output"; then
        echo "FAIL: '$added' in src/$file failed, but without /$expected/:"
        echo "$output"
      else
        echo "ok: '$added' in src/$file: $(grep -E "$expected" <<<"$output" | head -1)"
      fi
    ) >"$work/result-$n" &
  done
  wait
  for ((i = 1; i <= n; i++)); do
    cat "$work/result-$i"
    grep -q '^FAIL' "$work/result-$i" && status=1
  done
  return $status
}

if [[ ${1:-} == --self-check ]]; then
  self_check "${2:?usage: layering_test.sh --self-check SOURCE_DIR}"
  exit
fi
check_tree "${1:?usage: layering_test.sh SOURCE_DIR}/src" || {
  echo "the layering rules are broken (above)"
  exit 1
}
