// Per-frame costs the game pays at 60 frames per second, on the scripted platform with
// recording switched off, so what is measured is the game's own work.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/scripted/scripted.h"
#include "replay/recorder.h"
#include "replay/replay.h"
#include "replay/run.h"
#include "replay/store.h"
#include "records/record_file.h"
#include "scenes/scenes.h"
#include "shell/entry.h"

// Heap allocations made on this thread: a counter of the thread's own, so that counting
// shares nothing between the threads it counts.
namespace {
thread_local std::uint64_t threadAllocations = 0;
// Out of line, so that the compiler does not see operator new's block reach free().
[[gnu::noinline]] void Release(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t size) {
  ++threadAllocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }

namespace {

std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The replay corpus the tests re-run (tests/replay/corpus/), read once, in its names' order.
const std::vector<std::string>& Corpus() {
  static const std::vector<std::string> files = [] {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(ZORVAN_CORPUS_DIR))
      if (entry.path().extension() == ".zrp") paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> out;
    for (const auto& path : paths) out.push_back(FileBytes(path));
    return out;
  }();
  return files;
}

std::string CorpusBytes(const char* name) {
  return FileBytes(std::filesystem::path(ZORVAN_CORPUS_DIR) / (std::string(name) + ".zrp"));
}

// The assets loaded, and a race at its start line with a road of items.
ShownRace Prepare(int itemCount) {
  scripted::Reset();
  scripted::SetRecordFilter([](int, const std::string&) { return false; });
  LoadScene({});
  scripted::FinishLoads();
  ShownRace shown = *ResetScene({}).Given(RaceScene);
  for (int i = 0; i < itemCount; ++i)
    shown.race.items.push_back({0.9f, static_cast<float>(i) * 8.0f + 1.0f, 0.3f, kItemMushroom, false});
  return shown;
}

// Whole race frames with a road of items; the loop runs until the window "closes".
void BM_RaceFrame(benchmark::State& state) {
  const int frames = 600;
  for (auto _ : state) {
    state.PauseTiming();
    ShownRace shown = Prepare(static_cast<int>(state.range(0)));
    scripted::CloseAtFrame(frames);
    state.ResumeTiming();
    benchmark::DoNotOptimize(RaceScene(std::move(shown)));
  }
  state.SetItemsProcessed(state.iterations() * frames);
  state.counters["time_per_frame"] = benchmark::Counter(
      static_cast<double>(state.iterations() * frames),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
      benchmark::Counter::kIs1000);
}
BENCHMARK(BM_RaceFrame)->Arg(0)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

// The title reads the record file once per frame, so one read must leave most of a
// 16.7 ms frame: goals of 30 us for 1,000 records and 1.5 ms for 100,000. The largest
// case fills the 8 MiB the reader looks at.
void BM_ReadBestTime(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "zorvan-bench";
  std::filesystem::create_directories(dir);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  {
    std::ofstream out("time.txt");
    for (int i = 0; i < state.range(0); ++i) out << 12000 + (i * 37) % 9000 << '\n';
  }
  for (auto _ : state) benchmark::DoNotOptimize(ReadBestTime());
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ReadBestTime)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1398101)
    ->Unit(benchmark::kMicrosecond);

// The whole verdict on a replay: read, re-run headless, compared. Goal: a 19,500-frame race
// in at most 20 ms. "straight" is 19,501 frames; "weave" leans the whole way (30,402).
void BM_VerifyReplay(benchmark::State& state, const char* name) {
  const std::string bytes = CorpusBytes(name);
  for (auto _ : state) {
    const replay::Verdict v = replay::Verify(bytes);
    if (v.outcome != replay::Outcome::kAgrees) state.SkipWithError(v.why.c_str());
  }
  state.counters["frames"] = static_cast<double>(replay::Decode(bytes).replay->frames);
}
BENCHMARK_CAPTURE(BM_VerifyReplay, straight, "straight")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VerifyReplay, taps, "taps")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VerifyReplay, weave, "weave")->Unit(benchmark::kMillisecond);

// Verdicts a second over the whole corpus, each thread riding the files in turn on a race
// value of its own: on 1, 2, 4 and all processors, the goal within 10 % of linear.
// Beside the rate, which other work on the machine moves, two figures it hardly moves: the
// CPU time a verdict takes on its thread (the CPU column) and the heap allocations it makes.
void BM_VerifyCorpusThreads(benchmark::State& state) {
  const std::vector<std::string>& corpus = Corpus();
  std::size_t next = static_cast<std::size_t>(state.thread_index()) * 7;
  const std::uint64_t allocationsBefore = threadAllocations;
  for (auto _ : state) {
    const replay::Verdict v = replay::Verify(corpus[next++ % corpus.size()]);
    if (v.outcome != replay::Outcome::kAgrees) state.SkipWithError(v.why.c_str());
  }
  state.counters["allocs_per_verdict"] = benchmark::Counter(
      static_cast<double>(threadAllocations - allocationsBefore) /
          static_cast<double>(state.iterations()),
      benchmark::Counter::kAvgThreads);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("items = verdicts");
}
const auto* const verifyThreads = [] {
  auto* b = benchmark::RegisterBenchmark("BM_VerifyCorpusThreads", BM_VerifyCorpusThreads);
  b->Threads(1)->Threads(2)->Threads(4);
  const int all = static_cast<int>(std::thread::hardware_concurrency());
  if (all > 4) b->Threads(all);
  return b->UseRealTime()->Unit(benchmark::kMillisecond);
}();

// A folder of `count` replays as a player's years of races leave it: the corpus's runs
// under the names the store gives, one a minute, classic and daily ones.
std::filesystem::path ReplayFolder(int count) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("zorvan-bench-title-" + std::to_string(count));
  if (std::filesystem::exists(dir / "complete")) return dir;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / replay::kReplayFolder);
  const std::vector<std::string>& corpus = Corpus();
  for (int i = 0; i < count; ++i) {
    replay::Replay run = *replay::Decode(corpus[i % corpus.size()]).replay;
    run.riddenAt = 1700000000 + 60 * static_cast<std::int64_t>(i);
    const std::string name = replay::StoredName(run) + replay::kReplaySuffix;
    std::ofstream(dir / replay::kReplayFolder / name, std::ios::binary) << replay::Encode(run);
  }
  std::ofstream(dir / "complete") << count;
  return dir;
}

// The title's entry with that many replays stored: its first two frames, the first of which
// learns what R, G and D offer. What one frame may hold: well under 16.7 ms. With the
// index beside the folder as the previous visit left it, and (NoIndex) with none, as on
// the first visit after an update or with the index deleted; (AfterARace) with the replay
// of the race just ridden new in the folder; (NewProcess) with the index current on disk
// but not yet read, as on a game's first title.
enum class Before { kVisit, kRace, kNoIndex, kNewProcess };
void TitleEntry(benchmark::State& state, Before before) {
  const auto dir = ReplayFolder(static_cast<int>(state.range(0)));
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  Prepare(0);
  const auto visit = [] {
    scripted::CloseAtFrame(scripted::Frames() + 2);
    benchmark::DoNotOptimize(TitleScene({}));
  };
  if (before == Before::kNewProcess) {
    // A folder written to within two seconds is listed again whatever its index says.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    replay::ForgetStoredRuns();
    replay::LookAtStoredRuns(0);
  }
  visit();
  const std::string bytes = Corpus().at(0);
  int raced = 0;
  std::vector<std::string> stored;
  for (auto _ : state) {
    state.PauseTiming();
    if (before == Before::kNoIndex) std::filesystem::remove(replay::kReplayIndex);
    if (before == Before::kNoIndex || before == Before::kNewProcess)
      replay::ForgetStoredRuns();  // as a new process
    if (before == Before::kRace) {
      replay::Replay run = *replay::Decode(bytes).replay;
      run.riddenAt = 32503680000 + ++raced;  // 3000-01-01, one a second
      std::string path, why;
      if (!replay::StoreNew(run, &path, &why)) state.SkipWithError(why.c_str());
      stored.push_back(path);
    }
    state.ResumeTiming();
    visit();
  }
  for (const std::string& path : stored) std::filesystem::remove(path);
  std::filesystem::current_path(previous);
}
void BM_TitleEntry(benchmark::State& state) { TitleEntry(state, Before::kVisit); }
void BM_TitleEntryAfterARace(benchmark::State& state) { TitleEntry(state, Before::kRace); }
void BM_TitleEntryNoIndex(benchmark::State& state) { TitleEntry(state, Before::kNoIndex); }
void BM_TitleEntryNewProcess(benchmark::State& state) { TitleEntry(state, Before::kNewProcess); }
BENCHMARK(BM_TitleEntry)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TitleEntryAfterARace)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TitleEntryNoIndex)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TitleEntryNewProcess)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Title frames, each timed from the first key read of one frame to that of the next, from
// frame `timedFrom` of the visit on, with R pressed from frame 2 on (`watch`) or none, the
// window closed once the keys line offers R. The longest frame, and how many frames came
// before the title led on.
struct TitleFrames {
  double longestMs = 0;     // wall time, which a loaded machine lengthens
  double longestCpuMs = 0;  // this thread's processor time
  int frames = 0;

  // The longest frames of the visits so far, and the frames of the last.
  void Keep(const TitleFrames& visit) {
    longestMs = std::max(longestMs, visit.longestMs);
    longestCpuMs = std::max(longestCpuMs, visit.longestCpuMs);
    frames = visit.frames;
  }
  void Report(benchmark::State& state) const {
    state.counters["longest_frame_ms"] = longestMs;
    state.counters["longest_frame_cpu_ms"] = longestCpuMs;
    state.counters["frames"] = frames;
  }
};

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}
TitleFrames TimeTitleFrames(bool watch, int timedFrom) {
  TitleFrames out;
  int seen = -1;
  const int from = scripted::Frames();
  bool offered = false;
  std::size_t looked = scripted::Calls().size();  // the calls seen so far
  scripted::SetRecordFilter([&](int, const std::string& op) {
    return op == "DrawFormatString" && !offered;
  });
  auto last = std::chrono::steady_clock::now();
  double lastCpu = ThreadCpuMs();
  scripted::SetKeys([&](int frame, char keys[256]) {
    if (frame != seen) {
      const auto now = std::chrono::steady_clock::now();
      const double cpu = ThreadCpuMs();
      if (seen >= from + timedFrom) {
        out.longestMs = std::max(out.longestMs,
                                 std::chrono::duration<double, std::milli>(now - last).count());
        out.longestCpuMs = std::max(out.longestCpuMs, cpu - lastCpu);
      }
      last = now;
      lastCpu = cpu;
      seen = frame;
      if (!watch && !offered) {
        const std::vector<scripted::Call>& calls = scripted::Calls();
        for (; looked < calls.size() && !offered; ++looked)
          offered = calls[looked].args.find("R replay") != std::string::npos;
        if (offered) scripted::CloseWindow();
      }
    }
    keys[KEY_INPUT_R] = watch && frame >= from + 2;
  });
  scripted::CloseAtFrame(from + 100000);
  benchmark::DoNotOptimize(TitleScene({}));
  out.frames = scripted::Frames() - from;
  scripted::SetKeys({});
  scripted::SetRecordFilter([](int, const std::string&) { return false; });
  return out;
}

// The title checking a stored run before R plays it, a slice a frame: its longest frame
// (goal: well under 16.7 ms) and the frames the check takes. The run goes straight on for
// 25,000 frames, its engine drawn 0 or 2^26 outputs past its seed.
void BM_TitleCheck(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("zorvan-bench-check-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  replay::Replay made;
  made.seed = 4711;
  made.skip = static_cast<std::uint64_t>(state.range(0));
  made.runs = {{25000, 0}, {1, replay::kSpace}};
  std::string why;
  const auto run = replay::CompleteRun(made, &why);
  if (!run || !replay::StoreNew(*run, nullptr, &why)) state.SkipWithError(why.c_str());
  Prepare(0);
  TitleFrames worst;
  for (auto _ : state) {
    const TitleFrames t = TimeTitleFrames(true, 2);
    worst.Keep(t);
  }
  worst.Report(state);
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_TitleCheck)->Arg(0)->Arg(1 << 26)->Unit(benchmark::kMillisecond);

// A first visit with no index, whole: the title reads the folder a slice a frame until it
// offers R. Its longest frame (goal: well under 16.7 ms), and the frames it took.
void BM_TitleReadsAFolderWithNoIndex(benchmark::State& state) {
  const auto dir = ReplayFolder(static_cast<int>(state.range(0)));
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  Prepare(0);
  TitleFrames worst;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(replay::kReplayIndex);
    replay::ForgetStoredRuns();  // as a new process
    state.ResumeTiming();
    const TitleFrames t = TimeTitleFrames(false, 0);
    worst.Keep(t);
  }
  worst.Report(state);
  std::filesystem::current_path(previous);
}
BENCHMARK(BM_TitleReadsAFolderWithNoIndex)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// What recording adds to a race frame: the keys into their runs, and every 60th frame a
// check over the rider and 200 items. Goal: under 1 us a frame.
void BM_RecordFrame(benchmark::State& state) {
  const Race race = Prepare(200).race;
  std::uint8_t keys = 0;
  std::uint32_t frame = 0;
  replay::Recording recording(race, 0);
  for (auto _ : state) {
    if (frame == replay::kMaxFrames - 1) {
      state.PauseTiming();
      recording = replay::Recording(race, 0);
      frame = 0;
      state.ResumeTiming();
    }
    keys = (frame / 60) % 2 != 0 ? kLeft : 0;
    recording.Keys(keys);
    recording.After(++frame, race);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordFrame)->Unit(benchmark::kNanosecond);

// The size of a five-minute race (18,000 frames) whose keys change every second.
void BM_EncodeFiveMinuteRun(benchmark::State& state) {
  replay::Replay run;
  run.frames = 18000;
  run.time = 17000;
  run.gameVersion = "1.0";
  run.platform = "linux";
  for (int i = 0; i < 300; ++i)
    run.runs.push_back({60, static_cast<std::uint8_t>(i % 2 ? replay::kLeft : replay::kRight)});
  run.checks.assign(300, 0xbeef);
  std::size_t size = 0;
  for (auto _ : state) size = replay::Encode(run).size();
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_EncodeFiveMinuteRun)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
