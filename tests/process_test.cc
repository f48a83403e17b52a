/*
 * Checks that invocationNameFromPath keeps what follows the last slash or backslash, either
 * separator counting on any platform; a name whose only separator is its first character comes
 * back whole, and a trailing separator gives the empty name.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

namespace kinreaders {
namespace {

TEST(ProcessTest, InvocationNameDropsTheDirectory) {
  static const struct {
    const char* path;
    const char* name;
  } kCases[] = {
      {"kinreaders", "kinreaders"},
      {"./kinreaders", "kinreaders"},
      {"/usr/local/bin/kinreaders", "kinreaders"},
      {"C:\\Tools\\kinreaders.exe", "kinreaders.exe"},
      {"bin/mixed\\kinreaders.EXE", "kinreaders.EXE"},
      {"/kinreaders", "/kinreaders"},
      {"\\kinreaders.exe", "\\kinreaders.exe"},
      {"dir/", ""},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.name, invocationNameFromPath(c.path)) << c.path;
}

}  // namespace
}  // namespace kinreaders
