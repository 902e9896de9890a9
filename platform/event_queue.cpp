// The process-wide keyboard event queue and the polling entry point.
#include "platform/native.hpp"
#include "platform/platform.hpp"

namespace kolvark {

void EventQueue::push(WindowEvent event) {
  std::lock_guard guard(lock_);
  words_.push_back(event);
}

std::optional<WindowEvent> EventQueue::pop() {
  std::lock_guard guard(lock_);
  if (words_.empty()) return std::nullopt;
  WindowEvent front = words_.front();
  words_.pop_front();
  return front;
}

EventQueue& event_queue() {
  static EventQueue queue;
  return queue;
}

WindowEvent poll_event() {
  native::pump_messages();
  return event_queue().pop().value_or(EVENT_NONE);
}

}  // namespace kolvark
