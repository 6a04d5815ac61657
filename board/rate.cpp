/*
 * Implements SubmitRate::Take under one mutex: each address's bucket is refilled for the time
 * since it was last touched, then charged one token if it has a whole one, else the caller gets a
 * wait.
 */
#include "board/rate.h"

#include <algorithm>
#include <cmath>

namespace board {

namespace {
// Beyond this many addresses the full buckets are forgotten: they hold nothing a new one
// would not.
constexpr std::size_t kForgetAbove = 10000;
}  // namespace

double SubmitRate::Refilled(const Bucket& b, std::int64_t nowMs) const {
  // A clock that has gone backwards counts as no time passed, so a bucket never loses tokens.
  const double elapsed = static_cast<double>(std::max<std::int64_t>(0, nowMs - b.atMs));
  return std::min(perMinute_, b.tokens + elapsed * perMinute_ / 60000.0);
}

bool SubmitRate::Take(const std::string& address, std::int64_t nowMs, int* retryAfter) {
  std::lock_guard lock(mutex_);
  if (buckets_.size() > kForgetAbove) {
    std::erase_if(buckets_, [&](const auto& kv) { return Refilled(kv.second, nowMs) >= perMinute_; });
  }
  auto [it, fresh] = buckets_.try_emplace(address, Bucket{perMinute_, nowMs});
  Bucket& b = it->second;
  b.tokens = Refilled(b, nowMs);
  b.atMs = nowMs;
  // With 6 a minute and 0.4 tokens left, the refusal asks ceil(0.6 * 60 / 6) = 6 seconds; never
  // under 1, and 60 when the rate is 0.
  if (b.tokens >= 1.0) {
    b.tokens -= 1.0;
    return true;
  }
  *retryAfter = perMinute_ > 0 ? std::max(1, static_cast<int>(std::ceil((1.0 - b.tokens) * 60.0 / perMinute_))) : 60;
  return false;
}

}  // namespace board
