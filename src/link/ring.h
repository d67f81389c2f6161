// A fixed ring of bytes, as the port's transmit and receive queues are.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kesta {

template <std::size_t N>
class ByteRing {
 public:
  static constexpr std::size_t kCapacity = N;
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == N; }
  std::size_t size() const { return size_; }
  void push(std::uint8_t b) {
    data_[(head_ + size_) % N] = b;
    ++size_;
  }
  std::uint8_t pop() {
    const std::uint8_t b = data_[head_];
    head_ = (head_ + 1) % N;
    --size_;
    return b;
  }
  void clear() { head_ = size_ = 0; }

 private:
  std::array<std::uint8_t, N> data_{};
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

}  // namespace kesta
