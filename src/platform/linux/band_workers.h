#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vorlix {

// A few threads kept for the life of a screen that share out the bands of
// one frame with the thread that grabs it. They sleep between frames.
class BandWorkers {
 public:
  // helpers: threads besides the caller; 0 runs every band on the caller.
  explicit BandWorkers(int helpers);
  ~BandWorkers();
  BandWorkers(const BandWorkers&) = delete;
  BandWorkers& operator=(const BandWorkers&) = delete;

  // The caller and the helpers.
  int participants() const { return static_cast<int>(threads_.size()) + 1; }

  // Runs job(band, participant) once for every band in [0, bands); the caller
  // is participant 0 and runs band 0 itself. Bands are handed out in order,
  // so a band may wait for an earlier one. Returns when every band is done.
  void run(int bands, const std::function<void(int band, int participant)>& job);

 private:
  void help(int participant);
  // Takes and runs bands while there are any; lock is held on entry and exit.
  void work(std::unique_lock<std::mutex>& lock, int participant);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  const std::function<void(int, int)>* job_ = nullptr;
  int bands_ = 0;
  int next_ = 0;
  int done_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Helpers for the frames of one screen: about half the cores, the caller
// included, at most four in all.
int band_helpers_for(unsigned cores);

}  // namespace vorlix
