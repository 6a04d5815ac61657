// Mutated replays by the hundred thousand: whatever the bytes, reading one ends with a
// replay or one line, without a crash, and allocates at most nine times the file's size
// (eight bytes a key run, two a check; each run and check takes at least a byte of the file).
// Run under AddressSanitizer by make test-sanitize.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>

#include "tests/replay/corpus.h"
#include "replay/replay.h"
#include "replay/run.h"

namespace {

std::atomic<std::size_t> largestAllocation{0};

TEST(ReplayFuzzTest, MutatedFilesAreReadOrRefusedWithinBounds) {
  std::mt19937 random(20261217u);
  const auto pick = [&](std::size_t n) {
    return n == 0 ? 0 : static_cast<std::size_t>(random() % n);
  };
  int read = 0, refused = 0, verified = 0;
  for (int i = 0; i < 300000; ++i) {
    std::string bytes(corpus::kFiles[pick(std::size(corpus::kFiles))].bytes);
    const int edits = 1 + static_cast<int>(pick(4));
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = pick(bytes.size());
      switch (pick(6)) {
        case 0: bytes[at] = static_cast<char>(bytes[at] ^ (1 << pick(8))); break;
        case 1: bytes[at] = static_cast<char>(random()); break;
        case 2: bytes.resize(at); break;
        case 3: bytes.insert(at, pick(16) + 1, static_cast<char>(random())); break;
        case 4: bytes.erase(at, pick(16) + 1); break;
        case 5:  // a large count or length where a field starts
          bytes.replace(at, std::min<std::size_t>(4, bytes.size() - at), "\xff\xff\xff\x7f");
          break;
      }
    }
    if (random() % 2 == 0) bytes = corpus::Mended(bytes);
    largestAllocation = 0;
    const replay::Decoded d = replay::Decode(bytes);
    ASSERT_LE(largestAllocation.load(), 9 * bytes.size() + 4096) << "mutation " << i;
    if (!d.replay) {
      ASSERT_FALSE(d.why.empty());
      ASSERT_EQ(d.why.find('\n'), std::string::npos);
      ++refused;
      continue;
    }
    ++read;
    // A run that reads is re-run now and then: its verdict comes within its bounds too.
    // (A skip of millions costs seconds under the sanitizers: the cost is not what is tested.)
    if (verified < 200 && d.replay->frames <= 40000 && d.replay->skip <= 100000) {
      ++verified;
      const replay::Verdict v = replay::VerifyRun(*d.replay);
      ASSERT_NE(v.outcome, replay::Outcome::kRefused);
    }
  }
  std::printf("read %d, refused %d, re-run %d\n", read, refused, verified);
  EXPECT_GT(read, 1000);
  EXPECT_GT(verified, 100);
}

}  // namespace

// Every allocation's size, for the bound above. The pair below replaces the library's own,
// which GCC takes for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  std::size_t seen = largestAllocation.load();
  while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
