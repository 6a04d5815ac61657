// A submission's whole flow, whatever carries it: the checks, the look-up before the costly
// re-run, the rate, the re-run on its pool, the keep, the log line. The HTTP handler parses a
// request into a Submission and maps the outcome to its status, nothing more.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "board/health.h"
#include "board/rate.h"
#include "board/store.h"
#include "board/workers.h"

namespace board {

// What a client sends, as it sent it: nothing here is checked yet.
struct Submission {
  std::string name;
  std::string key;   // 64 hex digits
  std::string link;  // the run's link text
  std::string from;  // the client's address, for the rate and the log
};

enum class SubmitOutcome {
  kCreated,    // a new run is kept; `standing` is after it
  kStored,     // the same bytes were kept before; `standing` is that run's
  kMalformed,  // the name or the key is not one; `why`
  kRefused,    // not a run the board takes, or its re-run parts from it; `why`
  kNameTaken,  // `why`
  kOverRate,   // too many from this address; `retryAfter`
  kBusy,       // every re-run worker is busy; `retryAfter`
};

struct SubmitAnswer {
  SubmitOutcome outcome = SubmitOutcome::kMalformed;
  Standing standing;
  std::string why;
  int retryAfter = 0;
};

class Submissions {
 public:
  Submissions(Store& store, Workers& reruns, SubmitRate& rate, Health& health,
              std::function<std::int64_t()> nowMs)
      : store_(store), reruns_(reruns), rate_(rate), health_(health), nowMs_(std::move(nowMs)) {}

  // Throws StoreUnavailable when the store cannot answer; a failed keep is told to Health.
  SubmitAnswer Take(const Submission& s);

 private:
  Store& store_;
  Workers& reruns_;
  SubmitRate& rate_;
  Health& health_;
  std::function<std::int64_t()> nowMs_;
};

}  // namespace board
