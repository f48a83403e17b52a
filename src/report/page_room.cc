/*
 * Ends the program when a report page was not filled exactly to its counted length.
 */
#include "report/page_room.h"

#include <cstdlib>

#include "platform/console.h"

namespace kinreaders {

void PageRoom::lengthMiscounted() {
  writeStderr("kinreaders: internal error: the report page was not filled to its length\n");
  // Aborting never returns, so no caller goes on with a miscounted page.
  std::abort();
}

}  // namespace kinreaders
