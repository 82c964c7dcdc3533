#include "platform/linux/band_workers.h"

#include <algorithm>

namespace vorlix {

BandWorkers::BandWorkers(int helpers) {
  threads_.reserve(static_cast<std::size_t>(std::max(helpers, 0)));
  for (int i = 0; i < helpers; ++i) threads_.emplace_back([this, i] { help(i + 1); });
}

BandWorkers::~BandWorkers() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void BandWorkers::run(int bands, const std::function<void(int, int)>& job) {
  if (bands <= 0) return;
  std::unique_lock lock(mutex_);
  job_ = &job;
  bands_ = bands;
  next_ = 1;  // band 0 is the caller's, at once: no waiting for a helper to wake
  done_ = 0;
  lock.unlock();
  // Only as many helpers as there are bands left: each wake-up costs time.
  if (bands - 1 >= static_cast<int>(threads_.size())) {
    wake_.notify_all();
  } else {
    for (int i = 1; i < bands; ++i) wake_.notify_one();
  }
  job(0, 0);
  lock.lock();
  if (++done_ == bands_) finished_.notify_all();
  work(lock, 0);
  // Helpers may still be on their last bands.
  finished_.wait(lock, [this] { return done_ == bands_; });
  job_ = nullptr;
}

void BandWorkers::help(int participant) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // A helper that wakes after the frame's bands are all taken sleeps on.
    wake_.wait(lock, [this] { return stop_ || next_ < bands_; });
    if (stop_) return;
    work(lock, participant);
  }
}

void BandWorkers::work(std::unique_lock<std::mutex>& lock, int participant) {
  while (next_ < bands_) {
    const int band = next_++;
    const std::function<void(int, int)>& job = *job_;
    lock.unlock();
    job(band, participant);
    lock.lock();
    if (++done_ == bands_) finished_.notify_all();
  }
}

int band_helpers_for(unsigned cores) { return std::clamp(static_cast<int>(cores / 2) - 1, 0, 3); }

}  // namespace vorlix
