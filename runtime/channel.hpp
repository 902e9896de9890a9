// An unbounded first-in-first-out channel between threads: any number of
// senders, one receiver. Receiving blocks until a message arrives, or reports
// that the channel is closed once every sender is gone and nothing is left.
// Sending to a channel whose receiver is gone hands the message back.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kolvark {

namespace channel_detail {

template <typename T>
struct State {
  std::mutex lock;
  std::condition_variable arrived;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
};

}  // namespace channel_detail

template <typename T>
class Receiver;

// One handle that can send; copies are further senders.
template <typename T>
class Sender {
 public:
  Sender() = default;
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { detach(); }

  // Queues the message; when the receiver is gone the message comes back.
  std::optional<T> send(T message) const {
    {
      const std::lock_guard guard(state_->lock);
      if (!state_->receiver_alive) return std::optional<T>(std::move(message));
      state_->queue.push_back(std::move(message));
    }
    state_->arrived.notify_one();
    return std::nullopt;
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();

  explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) { attach(); }

  void attach() {
    if (!state_) return;
    const std::lock_guard guard(state_->lock);
    ++state_->senders;
  }
  void detach() {
    if (!state_) return;
    bool last = false;
    {
      const std::lock_guard guard(state_->lock);
      last = --state_->senders == 0;
    }
    // The receiver may be waiting for a message that can no longer come.
    if (last) state_->arrived.notify_all();
    state_.reset();
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

// The receiving end; not copyable.
template <typename T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  ~Receiver() {
    if (!state_) return;
    // Messages still queued are released with the last handle of the channel.
    const std::lock_guard guard(state_->lock);
    state_->receiver_alive = false;
  }

  // The next message in sending order, waiting for one if none is queued;
  // nothing once the channel is empty and every sender is gone.
  std::optional<T> receive() {
    std::unique_lock guard(state_->lock);
    state_->arrived.wait(guard, [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (state_->queue.empty()) return std::nullopt;
    T message = std::move(state_->queue.front());
    state_->queue.pop_front();
    return message;
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();

  explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

  std::shared_ptr<channel_detail::State<T>> state_;
};

// A new open channel: its first sender and its receiver.
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<channel_detail::State<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace kolvark
