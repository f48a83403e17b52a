#ifndef KINREADERS_PLATFORM_POSIX_ERROR_H_
#define KINREADERS_PLATFORM_POSIX_ERROR_H_

#include <cstring>
#include <string>

#include "platform/failure.h"

// Included by the POSIX implementation files only.
namespace kinreaders {

// The failure for an errno value: its kind, and the C library's text as the detail.
inline Failure posixFailure(std::string name, std::string operation, int error_number) {
  return Failure::io(std::move(name), std::move(operation), kindForErrorNumber(error_number),
                     std::strerror(error_number));
}

}  // namespace kinreaders

#endif  // KINREADERS_PLATFORM_POSIX_ERROR_H_
