#!/usr/bin/env bash
# The layers as the tree shows them: only src/platform includes an operating system's
# headers (or OpenSSL's), and src/base, below everything, includes nothing of ours but
# itself. Prints each offending line and fails when there is one.
set -uo pipefail
src=${1:?usage: layering_test.sh SOURCE_DIR}/src

os_headers='windows|winsock2|ws2tcpip|mswsock|wincrypt|schannel|security|sspi|shellapi|winternl|intrin|io|direct|process|unistd|fcntl|sys/[a-z_]+|netdb|netinet/[a-z_]+|arpa/[a-z_]+|poll|langinfo|pthread|dlfcn|termios|openssl/[a-z_0-9]+'
status=0
if grep -rnE "^#[[:space:]]*include[[:space:]]*<($os_headers)\.h>" "$src" --include='*.h' \
    --include='*.cc' --include='*.inc' | grep -v "^$src/platform/"; then
  echo "an operating system's header outside src/platform (above)"
  status=1
fi
if grep -rnE '^#[[:space:]]*include[[:space:]]*"' "$src/base" | grep -vE ':#[[:space:]]*include[[:space:]]*"base/'; then
  echo "src/base includes a file of a layer above it (above)"
  status=1
fi
exit $status
