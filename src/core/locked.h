#pragma once

#include <mutex>

namespace vorlix {

// A value behind its own lock. Every access goes through a guard, so the lock
// cannot be forgotten; no code path may hold two guards at once.
template <class T>
class Locked {
 public:
  class Guard {
   public:
    explicit Guard(Locked& owner) : lock_(owner.mutex_), value_(&owner.value_) {}
    T* operator->() { return value_; }
    T& operator*() { return *value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}

  Guard lock() { return Guard(*this); }

 private:
  std::mutex mutex_;
  T value_{};
};

}  // namespace vorlix
