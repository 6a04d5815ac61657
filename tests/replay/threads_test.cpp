// Re-runs on many threads at once, each on a race value of its own, give what one thread
// gives: the whole corpus, eight threads, many rounds. Built under ThreadSanitizer by
// `make test-tsan`, where any data race between the re-runs fails the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "replay/replay.h"
#include "replay/run.h"
#include "tests/replay/corpus.h"

namespace {

// What a re-run gives: how it ended, its time and frames, and every check.
struct Seen {
  bool left;
  std::int32_t time;
  std::uint32_t frames;
  std::vector<std::uint16_t> checks;
  bool operator==(const Seen&) const = default;
};

Seen Ride(const replay::Replay& run) {
  const replay::RunResult r = replay::RunRecorded(run);
  return {r.left, r.time, r.frames, r.checks};
}

TEST(ReplayThreadsTest, TheCorpusOnEightThreadsGivesTheSingleThreadedVerdicts) {
  constexpr std::size_t kFiles = std::size(corpus::kFiles);
  std::vector<replay::Replay> runs;
  std::vector<Seen> alone;
  for (const corpus::File& file : corpus::kFiles) {
    runs.push_back(replay::Decode(file.bytes).replay.value());
    alone.push_back(Ride(runs.back()));
    // One thread gives what the file claims (its verdict agrees): time, frames and checks.
    ASSERT_TRUE(alone.back() == (Seen{true, file.time, file.frames, runs.back().checks}))
        << file.name;
  }

  constexpr int kThreads = 8;
  constexpr int kRounds = 2;
  std::vector<std::vector<Seen>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &seen, &runs] {
      // Each thread starts at another file, so different races run side by side.
      for (std::size_t i = 0; i < kRounds * kFiles; ++i)
        seen[t].push_back(Ride(runs[(i + 3 * t) % kFiles]));
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), kRounds * kFiles);
    for (std::size_t i = 0; i < seen[t].size(); ++i) {
      const std::size_t file = (i + 3 * t) % kFiles;
      EXPECT_TRUE(seen[t][i] == alone[file]) << "thread " << t << ": " << corpus::kFiles[file].name;
    }
  }
}

}  // namespace
