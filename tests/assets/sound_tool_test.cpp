// The sound tool's own rules: scores that say where they are wrong, tracks that fill their
// sections, loops that carry their tails round, and a pass-by that moves the right way.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sound.h"

namespace zsound {
namespace {

const std::string kHeader = "tempo 120\ninst lead pulse\ninst drums drums\n";  // lines 1-3

TEST(SoundScore, MistakesNameTheirLineAndCause) {
  struct Case {
    const char* body;
    int line;  // 0: found once the whole score is read
    const char* cause;
  };
  const Case cases[] = {
      {"section A\nlead: c4:4 c4:4 c4:4 |\nsong A\n", 5, "bar line at step 12"},
      {"section A\nlead: c4:16\ndrums: k:6\nsong A\n", 0, "does not divide"},
      {"section A\nbass: c4\nsong A\n", 5, "unknown instrument: bass"},
      {"section A\nlead: h4\nsong A\n", 5, "not a note: h4"},
      {"section A\nlead: c\nsong A\n", 5, "without an octave"},
      {"section A\ndrums: q\nsong A\n", 5, "not a drum: q"},
      {"section A\nlead: ~:4\nsong A\n", 5, "tie without a note"},
      {"section A\nlead: c4:0\nsong A\n", 5, "must be positive"},
      {"section A\nlead: c4\nsong A B\n", 6, "unknown section: B"},
      {"section A\nlead: c4\n", 0, "no song"},
      {"inst lead saw\n", 4, "defined twice"},
      {"lead: c4\n", 4, "outside a section"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    try {
      ParseScore(kHeader + c.body, "t.txt");
      ADD_FAILURE() << "accepted";
    } catch (const ScoreError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.cause), std::string::npos) << what;
      if (c.line > 0) {
        EXPECT_EQ(what.rfind("t.txt:" + std::to_string(c.line) + ":", 0), 0u) << what;
      }
    }
  }
}

TEST(SoundScore, ShortTracksRepeatAndNotesCarryTiesChordsAndMarks) {
  const Score s = ParseScore(kHeader +
                                 "section A\n"
                                 "lead: c4:4 ~:4 e4+g4!:8 |   # one bar; '#' in c#4 is no comment\n"
                                 "drums: k?+h:4\n"
                                 "section B\n"
                                 "lead: c#4:32\n"
                                 "song A B A\n",
                             "t.txt");
  ASSERT_EQ(s.sections.size(), 2u);
  const Section& a = s.sections[0];
  EXPECT_EQ(a.length, 16);
  ASSERT_EQ(a.tracks.size(), 2u);
  const Track& lead = a.tracks[0];
  ASSERT_EQ(lead.notes.size(), 2u);
  EXPECT_EQ(lead.notes[0].step, 0);
  EXPECT_EQ(lead.notes[0].length, 8);  // tied
  EXPECT_EQ(lead.notes[0].keys, std::vector<int>{60});
  EXPECT_EQ(lead.notes[1].step, 8);
  EXPECT_EQ(lead.notes[1].keys, (std::vector<int>{64, 67}));
  EXPECT_EQ(lead.notes[1].velocity, 1.0);
  const Track& drums = a.tracks[1];
  ASSERT_EQ(drums.notes.size(), 4u);  // one beat repeated to fill the bar
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(drums.notes[i].step, 4 * i);
    EXPECT_EQ(drums.notes[i].velocity, 0.5);
    EXPECT_EQ(drums.notes[i].keys.size(), 2u);
  }
  EXPECT_EQ(s.sections[1].length, 32);
  EXPECT_EQ(s.sections[1].tracks[0].notes[0].keys, std::vector<int>{61});
  EXPECT_EQ(s.song, (std::vector<std::string>{"A", "B", "A"}));
}

double Rms(const std::vector<double>& v, std::size_t from, std::size_t to) {
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += v[i] * v[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// A note in the last half second rings a second past the end: a loop must bring that ring
// round to its start and join without a step; a one-shot keeps it at the end.
TEST(SoundRender, LoopCarriesTheTailRoundToTheStart) {
  const std::string body =
      "tempo 120\ntail 2\ninst pad saw a=0.01 r=1.0 gate=1 cut=2000\n"
      "section A\npad: r:12 c4:4 |\nsong A\n";
  const Stereo loop = RenderScore(ParseScore("loop yes\n" + body, "t.txt"));
  const Stereo once = RenderScore(ParseScore("loop no\n" + body, "t.txt"));
  const std::size_t bar = 2 * kRate, half = kRate / 2;
  ASSERT_EQ(loop.size(), bar);
  EXPECT_GT(once.size(), bar + half);

  EXPECT_LT(Rms(once.left, 0, half), 1e-6);
  EXPECT_GT(Rms(loop.left, 0, half / 4), 0.1 * Rms(loop.left, bar - half, bar));
  double largest = 0.0;
  for (std::size_t i = bar - 200; i < bar; ++i) largest = std::max(largest, std::fabs(loop.left[i] - loop.left[i - 1]));
  EXPECT_LE(std::fabs(loop.left[0] - loop.left[bar - 1]), 1.5 * largest);
}

// The fundamental's period, by autocorrelation over lags from minLag to maxLag.
std::size_t Period(const std::vector<double>& v, std::size_t from, std::size_t len, std::size_t minLag,
                   std::size_t maxLag) {
  std::size_t best = minLag;
  double bestScore = -1e300;
  for (std::size_t lag = minLag; lag <= maxLag; ++lag) {
    double score = 0.0;
    for (std::size_t i = from; i < from + len; ++i) score += v[i] * v[i + lag];
    if (score > bestScore) {
      bestScore = score;
      best = lag;
    }
  }
  return best;
}

TEST(SoundRender, PassBySweepsLeftToRightAndDropsInPitch) {
  PassBy p;  // 2 cylinders at 9000 rpm: a half-order note at 75 Hz under the 150 Hz firing
  const Stereo s = RenderPassBy(p);
  const std::size_t n = s.size(), third = n / 3;
  ASSERT_EQ(n, static_cast<std::size_t>(std::lround(p.duration * kRate)));
  EXPECT_GT(Rms(s.left, 0, third), 1.5 * Rms(s.right, 0, third));
  EXPECT_GT(Rms(s.right, n - third, n), 1.5 * Rms(s.left, n - third, n));
  // Nearest in the middle: louder there than at either end.
  EXPECT_GT(Rms(s.left, third, 2 * third), 2.0 * Rms(s.left, n - third / 2, n));

  // Approaching at 40 m/s the note is raised by 343/303, leaving it is lowered by 343/383:
  // a drop of a little over a major third.
  const std::size_t minLag = kRate / 100, maxLag = kRate / 55, len = kRate / 10;
  const double early = static_cast<double>(Period(s.left, kRate / 10, len, minLag, maxLag));
  const double late = static_cast<double>(Period(s.right, n - kRate / 4, len, minLag, maxLag));
  EXPECT_GT(late / early, 1.15) << early << " then " << late;
  EXPECT_LT(late / early, 1.40);
}

}  // namespace
}  // namespace zsound
