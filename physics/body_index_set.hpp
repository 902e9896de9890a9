// An ordered set of body indices.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kolvark {

// Ordered set of body indices, kept as a sorted array and iterated ascending.
class BodyIndexSet {
 public:
  using const_iterator = std::vector<std::uint64_t>::const_iterator;

  const_iterator begin() const { return ids_.begin(); }
  const_iterator end() const { return ids_.end(); }
  std::size_t size() const { return ids_.size(); }
  bool empty() const { return ids_.empty(); }
  bool contains(std::uint64_t id) const;
  // True when the id was not there yet.
  bool insert(std::uint64_t id);
  // True when the id was there.
  bool erase(std::uint64_t id);
  void clear() { ids_.clear(); }

  friend bool operator==(const BodyIndexSet&, const BodyIndexSet&) = default;

 private:
  std::vector<std::uint64_t> ids_;
};

inline bool BodyIndexSet::contains(std::uint64_t id) const {
  const auto at = std::lower_bound(ids_.begin(), ids_.end(), id);
  return at != ids_.end() && *at == id;
}

inline bool BodyIndexSet::insert(std::uint64_t id) {
  const auto at = std::lower_bound(ids_.begin(), ids_.end(), id);
  if (at != ids_.end() && *at == id) {
    return false;
  }
  ids_.insert(at, id);
  return true;
}

inline bool BodyIndexSet::erase(std::uint64_t id) {
  const auto at = std::lower_bound(ids_.begin(), ids_.end(), id);
  if (at == ids_.end() || *at != id) {
    return false;
  }
  ids_.erase(at);
  return true;
}

}  // namespace kolvark
