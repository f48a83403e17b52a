#ifndef KINREADERS_BASE_VOCABULARY_H_
#define KINREADERS_BASE_VOCABULARY_H_

#include <cstdint>
#include <string>
#include <string_view>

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

// A name inside a larger text, as a document hands its names to a tally: the memory from
// the name's start up to `readable_end` (at or after the name's end) may be read, so that
// a reader can load a short name in whole words without a branch on its length. Valid as
// long as the text it views.
struct NameInText {
  std::string_view name;
  const char* readable_end;
};

// A Windows code page number (65001 is UTF-8), which also names the text code page on
// other systems.
using CodePage = std::uint32_t;

}  // namespace kinreaders

#endif  // KINREADERS_BASE_VOCABULARY_H_
