// State shared by the SDL back end's source files. Everything here runs on the main
// thread except the loader's worker, which touches only its own queues.
#pragma once

#include <SDL.h>
#include <SDL_mixer.h>
#include <SDL_ttf.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/sdl_pacing.h"
#include "platform/sdl/sdl_system.h"

namespace zsdl {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

// No picture wider or taller than this is decoded (nor than the renderer's largest texture):
// a header may claim any size, and the memory is taken before the rows are read.
constexpr int kPictureSideLimit = 8192;

// Handles carry their kind in the high bits so a sound handle never draws as a picture.
constexpr int kPictureTag = 0x01000000;
constexpr int kSoundTag = 0x02000000;
constexpr int kTagMask = 0x7f000000;

inline int MakeHandle(int tag, std::size_t index) { return tag | static_cast<int>(index); }

// The entry a handle of this kind names, or null for any other value.
template <typename T>
T* FindByHandle(std::vector<T>& entries, int handle, int tag) {
  if (handle < 0 || (handle & kTagMask) != tag) return nullptr;
  const std::size_t index = static_cast<std::size_t>(handle & ~kTagMask);
  return index < entries.size() ? &entries[index] : nullptr;
}

struct Picture {
  std::string path;  // decoded again after a device reset: the pixels live only in the texture
  SDL_Texture* texture = nullptr;
  bool pending = false;  // background load not yet finished
  bool opaque = false;   // every pixel's alpha is full: drawing it needs no blending
  bool remake = false;   // its texture was let go before the renderer changed
  int width = 0;
  int height = 0;
};

struct Sound {
  Mix_Chunk* chunk = nullptr;
  bool pending = false;
  bool loaded = false;  // decoded (or, with no audio device, at least readable)
  int firstChannel = 0;
  int channelCount = 0;
  int volume = 255;  // ChangeVolumeSoundMem's, 0 to 255
};

// One background load: decode on the worker, finish on the main thread.
struct LoadJob {
  bool picture = true;
  int index = 0;
  std::string path;
  std::uint64_t generation = 0;
  SDL_Surface* surface = nullptr;
  Mix_Chunk* chunk = nullptr;
  bool opaque = false;  // a picture without a transparent pixel
  bool ok = false;
  std::string error;  // why the load failed
};

// Decodes queued files in the background: on a worker thread (sdl_loader_thread.cpp), or
// in a browser on the page's own thread, with neither worker nor locks (sdl_web.cpp).
class Loader {
 public:
  // exit() on a path that skipped DxLib_End would otherwise destroy a running worker, which
  // aborts the program.
  ~Loader() {
    if (worker_.joinable()) Stop();
  }
  void Start(bool audioOpen, int pictureSideLimit);
  void Stop();  // stops the decode in hand and joins the worker; undelivered results are freed
  void Submit(LoadJob job);
  std::vector<LoadJob> TakeDone();
  void WaitIdle();  // or until a decoded picture waits to be finished
  void SetPaused(bool paused);

 private:
  void Run();
  bool PictureWaiting() const;  // with mutex_ held
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<LoadJob> jobs_;
  std::vector<LoadJob> done_;
  std::thread worker_;
  bool stop_ = false;
  bool busy_ = false;
  bool paused_ = false;
  bool audioOpen_ = false;
  int pictureSideLimit_ = kPictureSideLimit;
};

struct TextEntry {
  SDL_Texture* texture = nullptr;
  int width = 0;
  int height = 0;
  std::list<std::string>::iterator lru;
};

// Where no name tells what the accelerated renderer runs on: its frames on the title are
// measured, a few stretches of them, before the choice (sdl_renderer_trial.cpp).
struct RendererTrial {
  bool active = false;
  double startCpu = -1.0;  // the process's CPU seconds when the stretch began; < 0 before
  int frames = 0;          // presented in the stretch so far
  std::vector<double> stretchMs;  // CPU milliseconds per frame of each stretch
  // Once software is chosen: every picture decoded again on a worker, by index, while the
  // accelerated renderer draws on; the switch is left only the uploads.
  std::future<std::vector<SDL_Surface*>> decoded;
};

struct State {
  std::string title = "Zorvan";
  bool startWindowed = false;
  bool initialised = false;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* backBuffer = nullptr;  // null when the renderer has no render targets
  // The software renderer's own 640x480 picture, in the window's pixel format, which
  // ScreenFlip scales onto the window's surface itself; null on every other renderer.
  SDL_Surface* screen = nullptr;
  bool windowKeepsPixels = false;     // software renderer: the window surface is ours
  int clearedWidth = 0;               // window size when its bars were last cleared
  int clearedHeight = 0;
  bool loadsHeld = false;             // background loads wait for the first present
  bool presented = false;             // a frame has been shown since DxLib_Init
  bool windowed = false;
  bool closed = false;
  bool focused = true;
  bool minimised = false;
  WNDPROC hook = nullptr;
  unsigned char keys[256] = {};  // the keyboard's part of the key table (pads: sdl_gamepad.cpp)

  int blendMode = DX_BLENDMODE_NOBLEND;
  int blendParam = 255;

  std::vector<Picture> pictures;
  std::vector<Sound> sounds;
  bool audioOpen = false;
  int channelsReserved = 0;
  std::vector<std::uint64_t> channelStarted;  // play serial per mixer channel
  std::uint64_t playSerial = 0;
  Mix_Music* music = nullptr;
  // Where streaming would keep an MP3's gap at every loop, the tune is decoded once and
  // looped as a sound: its handle by path, and the one playing (or -1).
  std::unordered_map<std::string, int> decodedMusic;
  int musicSound = -1;
  std::string heldMusic;  // such a tune asked for before the first present, and how
  int heldMusicType = 0;
  int musicVolume = 255;   // SetVolumeMusic's, 0 to 255
  std::string musicName;   // the tune PlayMusic last started, until StopMusic, and how:
  int musicType = 0;       // played again when its volume comes back from 0

  TTF_Font* font = nullptr;
  std::future<std::string> fontFile;  // the font file's lookup, begun before the window
  std::unordered_map<std::string, TextEntry> textCache;
  std::list<std::string> textLru;  // front = most recently drawn

  FrameClock clock;
  bool justFlipped = false;
  std::uint64_t pumpedAt = 0;  // the performance counter at the last PumpEvents
  // ClearDrawScreen asked for, not yet done: the frame's first draw does it, unless that draw
  // covers the whole screen with opaque pixels anyway (the race's road, the title picture).
  bool clearPending = false;
  // The frame being made will be run over by the next before the display could show it
  // (a browser catching up): its drawing is skipped. Only the page's WaitUntil sets it.
  bool frameUnseen = false;
  std::string learntRendererName;  // the accelerated renderer's own, when the start asked it
  bool assumeGpuDevice = false;    // tests: as on a machine with a graphics card
  RendererTrial trial;

  int pictureSideLimit = kPictureSideLimit;  // the smaller of the limit and the renderer's
  bool asyncLoads = false;
  int pendingLoads = 0;
  std::uint64_t generation = 0;  // bumps at every DxLib_Init so stale results are dropped
  std::set<std::string> reportedFailures;  // assets already said to have failed
  Loader loader;
};

State& S();

// Events (sdl_platform.cpp).
void HandleEvent(const SDL_Event& event);
void PumpEvents();
// What the queue holds already, handled, the pads read: PumpEvents without asking the
// window system.
void TakeEvents();
bool StopSignalled();  // any thread: the system has asked the game to end

// The renderer (sdl_platform.cpp): replaces the accelerated one by SDL's software renderer,
// keeping every picture; `decoded` holds pictures' surfaces by index where they are at hand,
// and is taken.
void SwitchToSoftwareRenderer(std::vector<SDL_Surface*> decoded = {});
// After each present: while the renderer is measured, one frame's cost; at the end of the
// measurement, the switch if software would cost less (sdl_renderer_trial.cpp).
void MeasureRenderer();
// At the end: a measurement's decoding abandoned and freed.
void EndRendererTrial();
// The CPU milliseconds of one software frame at this window size, drawn off-screen;
// infinity when it cannot be drawn.
double SoftwareFrameMs(int width, int height);

// Scales `from` onto the box `to` of `onto`, nearest pixel, both of one 32-bit format: each
// row of `from` once, copied where the scale repeats it (sdl_platform.cpp).
void StretchRows(const SDL_Surface* from, SDL_Surface* onto, const SDL_Rect& to);

// Pictures and drawing (sdl_graphics.cpp).
// The clear ClearDrawScreen left pending, done now: before a draw that does not cover the
// whole screen, before the frame is composed, before its pixels are read.
void FlushClear();
bool CreateBackBuffer();
// After a device reset: every texture made again, from its picture's file.
void RecreateTextures();
// Before the renderer changes: lets every texture go, keeping what makes it again.
void ReleaseTextures();
// On the new renderer: a texture again for every picture that had one, from its surface in
// `decoded` (by index; taken) or else from its file. The back buffer is CreateBackBuffer's.
void RemakeTextures(std::vector<SDL_Surface*> decoded = {});
void FreeGraphics();
void FinishPictureLoad(LoadJob& job);
// Any thread. A PNG file as an ARGB8888 surface; a picture wider or taller than `sideLimit`
// is refused from its header. On failure null, with the reason in `error`.
SDL_Surface* DecodePicture(const std::string& path, int sideLimit, std::string* error);
int PictureSideLimit();  // kPictureSideLimit or the renderer's largest texture side
// Any thread: every pixel of an ARGB8888 surface has full alpha, so drawing it needs no blend.
bool IsOpaque(const SDL_Surface* argb);
Picture* FindPicture(int handle);
void StartFontSearch();
bool OpenFont();
void CloseFont();
void ApplyTextureBlend(SDL_Texture* texture, bool trans);

// Sounds (sdl_audio.cpp).
void OpenAudio();
void CloseAudio();
void FinishSoundLoad(LoadJob& job);
// Any thread. With no audio device a readable file gives `ok` and no chunk. On failure the
// reason is in `error`.
Mix_Chunk* DecodeSound(const std::string& path, bool audioOpen, bool* ok, std::string* error);
Sound* FindSound(int handle);
// In the first frame's idle time: starts a tune that waited for it.
void StartHeldMusic();

// The unsigned number in `bytes` bytes (at most 4), most significant first, as file headers
// store it.
inline std::uint32_t BigEndian(const unsigned char* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// An MP3's encoder delay and padding, from the LAME tag in its first frame (sdl_mp3_gap.cpp).
struct Mp3Gap {
  bool found = false;
  int rate = 0;               // samples per second
  int frameSamples = 0;       // samples per MPEG frame
  std::uint64_t frames = 0;   // frames carrying the tune, after the tag's own
  int delay = 0;              // samples the encoder put before the tune
  int padding = 0;            // and after it
};
// Any thread. The tag of the MP3 starting at the file's position, which is kept; `found`
// is false for any other file.
Mp3Gap ReadMp3Gap(SDL_RWops* file);
// Cuts a decoded MP3 at `rate` (frames of `frameBytes` bytes) to the tune the tag describes,
// when its decoder kept the delay and padding; otherwise leaves it as it is.
void TrimMp3Gap(Mix_Chunk* chunk, const Mp3Gap& gap, int rate, int frameBytes);

// Background loads (sdl_loader.cpp).
// Any thread. Opens a file to read; null with the reason in `error`.
SDL_RWops* OpenForReading(const std::string& path, std::string* error);
// Any thread. Opens an asset file whose reads fail once a stop is asked (DxLib_End or a stop
// signal), so a decoder gives up at its next read; null with the reason in `error`.
SDL_RWops* OpenAssetFile(const std::string& path, std::string* error);
// Any thread: a stop has been asked, and a load's failure now is no fault of its file.
bool LoadsStopped();
std::uint64_t AssetBytesRead();  // read from asset files so far, on any thread (for the tests)
// Main thread. One line on stderr for an asset that failed, once per file and run; none
// while a stop is asked.
void ReportLoadFailure(const std::string& path, const std::string& why);
// Any thread: from now on asset reads fail (true), or go on again (false).
void StopReads(bool stop);
// The job to decode next: sounds first, then pictures in the order asked.
std::deque<LoadJob>::iterator NextJob(std::deque<LoadJob>& jobs);
// Any thread. Decodes the job's file into its surface or chunk, setting ok and error.
void DecodeJob(LoadJob& job, bool audioOpen, int sideLimit);
// Frees whatever the job decoded.
void FreeDecoded(LoadJob& job);
// Queues the decoding of `path` for the picture or sound entry `handle` names.
void SubmitLoad(bool picture, int handle, const char* path);
void FinishCompletedLoads();

// Notes a present for measured runs: when the environment asks (sdl_probe.cpp), or on the
// page for its tests (sdl_web.cpp).
void LogPresent();

}  // namespace zsdl
