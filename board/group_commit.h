// Submissions that arrive while another batch is committing wait, then go in together: one
// transaction and one flush to disk for all of them. A run is answered only once the
// transaction that holds it has committed, so an answer still means the run is on the disk.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "board/deadline.h"
#include "board/store.h"

namespace board {

class GroupCommit {
 public:
  struct Pending {
    const NewRun* run = nullptr;
    SubmitResult result;  // set by the batch's commit
  };
  using Batch = std::vector<Pending*>;
  // Keeps every run of a batch, in order, in one transaction it commits; throws when it
  // cannot, and then no run of the batch is kept.
  using Commit = std::function<void(const Batch&)>;

  explicit GroupCommit(Commit commit, std::size_t most = 64) : commit_(std::move(commit)), most_(most) {}

  // The run's result once its batch has committed; the batch's exception when it did not. A
  // batch commits within the earliest deadline of the requests in it, so a run that waited for
  // the batch before it still has its answer within its own.
  SubmitResult Submit(const NewRun& run);
  // Runs waiting for the next batch.
  std::size_t Waiting();

 private:
  struct Place {
    Pending pending;
    SteadyTime deadline;  // its request's (deadline.h)
    std::exception_ptr error;
    bool done = false;
    std::condition_variable wake;
  };

  const Commit commit_;
  const std::size_t most_;
  std::mutex mutex_;
  std::vector<Place*> queue_;
  bool committing_ = false;
};

}  // namespace board
