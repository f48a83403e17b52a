/*
 * Strips the directory part from a program path, for failure lines.
 */
#include "platform/process.h"

namespace kinreaders {

std::string invocationNameFromPath(std::string_view path) {
  const std::size_t last = path.find_last_of("/\\");
  // A lone leading separator, as in "/prog", leaves the path whole.
  if (last == std::string_view::npos || last == 0) return std::string(path);
  return std::string(path.substr(last + 1));
}

}  // namespace kinreaders
