// Submissions a minute from one address: a token bucket per address, as full as the rate at
// first and refilled continuously. Per server: several servers each keep their own.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace board {

class SubmitRate {
 public:
  explicit SubmitRate(double perMinute) : perMinute_(perMinute) {}

  // Takes a token for `address` at `nowMs`; when there is none, 0 and the seconds until one
  // is there in `retryAfter`.
  bool Take(const std::string& address, std::int64_t nowMs, int* retryAfter);

 private:
  struct Bucket {
    double tokens = 0;
    std::int64_t atMs = 0;
  };
  double Refilled(const Bucket& b, std::int64_t nowMs) const;

  const double perMinute_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace board
