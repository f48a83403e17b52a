#ifndef KINREADERS_PLATFORM_VOCABULARY_H_
#define KINREADERS_PLATFORM_VOCABULARY_H_

#include <cstdint>
#include <string>

// The words the whole program speaks, each defined once, low enough in the house that
// every folder can stand on it: the friend data, the tally, the report and the platform
// layer include this and nothing of each other's for these names.
namespace kinreaders {

// A journal user name, verbatim, as UTF-8. std::string compares bytes as unsigned, which
// for UTF-8 is exactly the order of character codes, a proper prefix first.
using UserName = std::string;

enum class LinkDirection {
  kReads,   // lines marked ">": users whom the document's owner lists as friends
  kReadBy,  // lines marked "<": users who list the owner as a friend
};

// A Windows code page number (65001 is UTF-8), which also names the text code page on
// other systems.
using CodePage = std::uint32_t;

}  // namespace kinreaders

#endif  // KINREADERS_PLATFORM_VOCABULARY_H_
