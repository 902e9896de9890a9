// A processor feature that hot code branches on: the processor is asked once,
// on first use, and tests may switch the feature off to run the portable
// path. Both paths give the same bits; only their speed differs.
#pragma once

#include <atomic>

namespace kolvark {

class ProcessorFeature {
 public:
  // ask reports whether the processor has the feature.
  explicit constexpr ProcessorFeature(bool (*ask)()) : ask_(ask) {}

  // Whether the feature is used (the processor is asked on the first call).
  bool in_use() {
    int state = state_.load(std::memory_order_relaxed);
    if (state < 0) state = ask_processor();
    return state != 0;
  }

  // Off: never used. On: used where the processor has it.
  void set_allowed(bool allowed) {
    if (allowed) {
      ask_processor();
    } else {
      state_.store(0, std::memory_order_relaxed);
    }
  }

 private:
  int ask_processor() {
    const int state = ask_() ? 1 : 0;
    state_.store(state, std::memory_order_relaxed);
    return state;
  }

  bool (*ask_)();
  // -1 before the first query, then 1 when the feature is used, else 0.
  std::atomic<int> state_{-1};
};

}  // namespace kolvark
