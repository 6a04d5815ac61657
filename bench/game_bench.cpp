// Per-frame costs the game pays at 60 frames per second, on the scripted platform with
// recording switched off, so what is measured is the game's own work.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "platform/scripted/scripted.h"
#include "tests/replay/corpus.h"
#include "replay/recorder.h"
#include "replay/replay.h"
#include "replay/run.h"
#include "shell/game_state.h"
#include "shell/scenes.h"
#include "records/record_file.h"

namespace {

void Prepare(int itemCount) {
  scripted::Reset();
  scripted::SetRecordFilter([](int, const std::string&) { return false; });
  LoadScene();
  scripted::FinishLoads();
  ResetScene();
  for (int i = 0; i < itemCount; ++i) {
    auto item = std::make_shared<Item>();
    item->x = 0.9f;
    item->z = static_cast<float>(i) * 8.0f + 1.0f;
    item->width = 0.3f;
    item->type = kItemMushroom;
    item->sprite = mushroomSprite;
    items.push_back(item);
  }
}

// Whole race frames with a road of items; the loop runs until the window "closes".
void BM_RaceFrame(benchmark::State& state) {
  const int frames = 600;
  for (auto _ : state) {
    state.PauseTiming();
    Prepare(static_cast<int>(state.range(0)));
    scripted::CloseAtFrame(frames);
    state.ResumeTiming();
    benchmark::DoNotOptimize(RaceScene());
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
  const std::string bytes = corpus::Bytes(name);
  for (auto _ : state) {
    const replay::Verdict v = replay::Verify(bytes);
    if (v.outcome != replay::Outcome::kAgrees) state.SkipWithError(v.why.c_str());
  }
  state.counters["frames"] = static_cast<double>(replay::Decode(bytes).replay->frames);
}
BENCHMARK_CAPTURE(BM_VerifyReplay, straight, "straight")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VerifyReplay, taps, "taps")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VerifyReplay, weave, "weave")->Unit(benchmark::kMillisecond);

// What recording adds to a race frame: the keys into their runs, and every 60th frame a
// check over the rider and 200 items. Goal: under 1 us a frame.
void BM_RecordFrame(benchmark::State& state) {
  Prepare(200);
  char keys[256] = {};
  std::uint32_t frame = 0;
  replay::Recording recording(shownRace, 0);
  for (auto _ : state) {
    if (frame == replay::kMaxFrames - 1) {
      state.PauseTiming();
      recording = replay::Recording(shownRace, 0);
      frame = 0;
      state.ResumeTiming();
    }
    keys[KEY_INPUT_LEFT] = (frame / 60) % 2;
    recording.Keys(keys);
    recording.After(++frame, shownRace);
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
