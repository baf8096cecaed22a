// Finding a JSON object's member name given again, in time proportional to the object's size:
// the JSON writers of tojson.cc and lib/kit keep one for each open object. One object's, on one
// thread.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace jsonschema {

class MemberIndex {
 public:
  // Up to this many members a name is looked for member by member; past it through a hash table.
  static constexpr size_t kSearched = 16;

  // The place among places [0, n) whose name is `key`, or nothing, and then `key` counts as the
  // name at place n. name(i) gives the name at place i, or nothing for a place that holds none
  // (a member that only gave a new value to an earlier one's name); the names are all different.
  template <typename NameAt>
  std::optional<size_t> Find(std::string_view key, size_t n, NameAt name) {
    if (n <= kSearched) {
      for (size_t i = 0; i < n; ++i) {
        if (name(i) == key) return i;
      }
      return std::nullopt;
    }
    if (slots_.size() < 2 * (n + 1)) {
      slots_.assign(std::max<size_t>(64, std::bit_ceil(4 * (n + 1))), 0);
      for (size_t i = 0; i < n; ++i) {
        if (std::optional<std::string_view> k = name(i)) Slot(*k, name) = static_cast<uint32_t>(i + 1);
      }
    }
    uint32_t& slot = Slot(key, name);
    if (slot != 0) return slot - 1;
    slot = static_cast<uint32_t>(n + 1);
    return std::nullopt;
  }

 private:
  // The slot of `key`: the one that holds its place, or the free one where it would go.
  template <typename NameAt>
  uint32_t& Slot(std::string_view key, NameAt& name) {
    size_t mask = slots_.size() - 1;
    for (size_t i = std::hash<std::string_view>{}(key) & mask;; i = (i + 1) & mask) {
      uint32_t& slot = slots_[i];
      if (slot == 0 || name(slot - 1) == key) return slot;
    }
  }

  // Places plus one, 0 for a free slot; a power of two at least twice the members in size.
  std::vector<uint32_t> slots_;
};

}  // namespace jsonschema
