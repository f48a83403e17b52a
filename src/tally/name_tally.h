#ifndef KINREADERS_TALLY_NAME_TALLY_H_
#define KINREADERS_TALLY_NAME_TALLY_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kinreaders {

// One name of a NameTally and how often it was counted. `name` views the tally's own
// copy, valid while the tally lives and is not added to.
struct TallyEntry {
  std::string_view name;
  std::uint64_t count = 0;
};

// Counts of user names with exact key equality (bytes, no folding), read out in
// character-code order, a proper prefix first: the results of an ordered map. It is kept
// as an open-addressing hash table whose slots hold the hash and the count, and whose
// keys live back to back in one arena, because counting a million names is cache misses
// more than anything, and a tree costs a miss per comparison. The order is made once, on
// reading out.
class NameTally {
 public:
  NameTally();
  NameTally(const NameTally&) = delete;
  NameTally& operator=(const NameTally&) = delete;

  // Counts one occurrence of `name`: inserts it with count 1 or adds 1 to its count.
  void add(std::string_view name);

  // The count of `name`; 0 when it was never added.
  std::uint64_t count(std::string_view name) const;

  // The number of distinct names.
  std::size_t size() const { return size_; }

  // The entries whose count is at least `min_count`, in ascending name order (unsigned
  // bytes of UTF-8, which is character-code order; a proper prefix first).
  std::vector<TallyEntry> entriesInKeyOrder(std::uint64_t min_count = 1) const;

 private:
  struct Slot {
    std::uint64_t hash;
    std::uint64_t count;  // 0 marks an empty slot
    std::size_t offset;   // of the key in keys_
    std::size_t length;
  };

  std::string_view keyOf(const Slot& slot) const {
    return std::string_view(keys_.data() + slot.offset, slot.length);
  }
  // The slot holding `name`, or the empty slot where it belongs.
  std::size_t findSlot(std::string_view name, std::uint64_t hash) const;
  void grow();

  std::vector<Slot> slots_;  // a power of two in size
  std::string keys_;
  std::size_t size_ = 0;
};

}  // namespace kinreaders

#endif  // KINREADERS_TALLY_NAME_TALLY_H_
