/*
 * Carries one submission from raw fields to a kept run, cheapest checks first: name, key, link
 * text and the run's bounds. A store look-up then answers name clashes and repeats without a
 * re-run, and only after that is the per-address rate spent. The run is re-ridden on the re-run
 * workers while this thread blocks for the verdict. An agreeing run goes to the store, whose own
 * answer settles a clash or repeat that arrived meanwhile; store failures are told to Health and
 * rethrown.
 */
#include "board/core_submit.h"

#include <future>
#include <memory>

#include "board/core_runs.h"
#include "board/log.h"
#include "replay/link.h"

namespace board {

namespace {

constexpr int kRetryQueue = 2;

SubmitAnswer Answer(SubmitOutcome outcome, std::string why = {}, int retryAfter = 0) {
  SubmitAnswer a;
  a.outcome = outcome;
  a.why = std::move(why);
  a.retryAfter = retryAfter;
  return a;
}

std::string Taken(const std::string& name) { return "the name " + name + " belongs to another player"; }

}  // namespace

SubmitAnswer Submissions::Take(const Submission& s) {
  std::string why;
  const auto name = PlayerName(s.name, &why);
  if (!name) return Answer(SubmitOutcome::kMalformed, why);
  const auto keyHash = KeyHash(s.key);
  if (!keyHash) return Answer(SubmitOutcome::kMalformed, "the key is not 64 hex digits");
  const auto bytes = replay::LinkBytes(s.link);
  if (!bytes) return Answer(SubmitOutcome::kRefused, "the run is not a replay's link text");
  // The clock in milliseconds: CheckRun is given seconds, the rate the milliseconds.
  const std::int64_t now = nowMs_();
  auto run = CheckRun(*bytes, now / 1000, &why);
  if (!run) return Answer(SubmitOutcome::kRefused, why);

  // The cheap answers before the costly re-run; the keep settles both again.
  const std::string id = RunId(*bytes);
  const Store::Known known = store_.Look(*name, id);
  // A name already owned by a different key hash is refused before the re-run; an unknown name or
  // the same key goes on.
  if (known.owner && *known.owner != *keyHash) return Answer(SubmitOutcome::kNameTaken, Taken(*name));
  if (known.stored) {
    SubmitAnswer a = Answer(SubmitOutcome::kStored);
    a.standing = *known.stored;
    return a;
  }

  int retryAfter = 0;
  // The rate is spent only here, so a malformed or already stored submission costs an address
  // nothing.
  if (!rate_.Take(s.from, now, &retryAfter))
    return Answer(SubmitOutcome::kOverRate, "over the board's submissions a minute from one address",
                  retryAfter);
  // The promise and the run are shared so the posted task keeps them alive; an exception from
  // Judge travels through the future and is rethrown by get().
  auto verdict = std::make_shared<std::promise<replay::Verdict>>();
  auto judged = verdict->get_future();
  auto ride = std::make_shared<replay::Replay>(std::move(*run));
  if (!reruns_.TryPost([verdict, ride] {
        try {
          verdict->set_value(Judge(*ride));
        } catch (...) {
          verdict->set_exception(std::current_exception());
        }
      }))
    return Answer(SubmitOutcome::kBusy, "every re-run worker is busy; try again shortly", kRetryQueue);
  const replay::Verdict v = judged.get();
  if (v.outcome != replay::Outcome::kAgrees) return Answer(SubmitOutcome::kRefused, v.why);

  NewRun keep;
  keep.id = id;
  keep.board = BoardOf(*ride);
  keep.dailyDate = ride->dailyDate;
  keep.name = *name;
  keep.keyHash = *keyHash;
  keep.time = v.replayedTime;
  keep.frames = v.replayedFrames;
  keep.submittedMs = nowMs_();
  keep.bytes = *bytes;
  SubmitResult kept;
  try {
    kept = store_.Submit(keep);
  } catch (const StoreUnavailable& e) {
    health_.WriteFailed(e.what());
    throw;
  }
  health_.WriteWent();
  switch (kept.status) {
    case Submitted::kNameTaken:
      return Answer(SubmitOutcome::kNameTaken, Taken(*name));
    case Submitted::kStored:
      break;
    case Submitted::kCreated:
      Log("run " + id + " on " + keep.board + ": " + std::to_string(keep.time) + " frames, rank " +
          std::to_string(kept.standing.rank) + " of " + std::to_string(kept.standing.of) + ", from " +
          s.from);
      break;
  }
  SubmitAnswer a = Answer(kept.status == Submitted::kCreated ? SubmitOutcome::kCreated : SubmitOutcome::kStored);
  a.standing = kept.standing;
  return a;
}

}  // namespace board
