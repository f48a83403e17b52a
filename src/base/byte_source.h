#ifndef KINREADERS_BASE_BYTE_SOURCE_H_
#define KINREADERS_BASE_BYTE_SOURCE_H_

#include <cstddef>
#include <string_view>

#include "base/result.h"

namespace kinreaders {

// Where bytes come from. The HTTP response reader sees only this, so it can be fed from
// byte strings in tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Stores up to `capacity` bytes (at least one) into `buffer` and returns their number;
  // returns 0 at the end of the stream and on every call after it. REQUIRES: capacity > 0.
  virtual Result<std::size_t> receive(char* buffer, std::size_t capacity) = 0;

  // Whether the end that receive reported was the peer's own: true for plain TCP, where
  // nothing tells a cut connection from a finished one; a TLS session says so only when
  // the peer ended it with its close alert. Meaningful once receive has returned 0.
  virtual bool endedCleanly() const { return true; }
};

// A connection in both directions.
class ByteStream : public ByteSource {
 public:
  // Hands all of `bytes` to the peer.
  virtual Result<void> sendAll(std::string_view bytes) = 0;
};

}  // namespace kinreaders

#endif  // KINREADERS_BASE_BYTE_SOURCE_H_
