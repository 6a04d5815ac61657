// The scripted back end: the platform without a device, for tests. It records every call,
// takes key states from the test's script and never waits for a clock.
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/format.h"
#include "platform/platform.h"
#include "platform/scripted/scripted.h"

namespace {

struct Load {
  std::string path;
  bool background = false;
  bool finished = false;
  bool failed = false;
  int startFrame = 0;
};

struct Sound {
  int endFrame = -1;  // the frame at which the current play stops; -1 when not playing
  bool looping = false;
};

struct State {
  std::vector<scripted::Call> calls;
  scripted::KeyScript keys;
  scripted::PadScript pads;
  std::function<bool(int, const std::string&)> keep;
  int frames = 0;
  int closeAtFrame = -1;
  bool closed = false;
  bool failInit = false;
  bool initialised = false;
  bool async = false;
  int loadFrames = 0;
  int windowed = FALSE;
  WNDPROC hook = nullptr;
  std::set<std::string> failing;
  std::map<std::string, int> soundFrames;
  std::map<int, Load> loads;  // handle -> load, graphics and sounds in one numbering
  std::map<int, Sound> sounds;
  std::vector<int> pendingOrder;
  int nextHandle = 1;
};

// One State for the whole process, built on first use; Reset() replaces it wholesale, so every
// test starts from the same defaults.
State& S() {
  static State state;
  return state;
}

std::string Text(int v) { return std::to_string(v); }
std::string Text(unsigned v) { return std::to_string(v); }
std::string Text(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}
std::string Text(const char* v) { return v ? v : "(null)"; }
std::string Text(const std::string& v) { return v; }

template <typename... Args>
void Record(const char* op, const Args&... args) {
  // The filter is asked with the current frame and the call's name before any argument is
  // formatted; a call it rejects leaves no trace in Calls().
  if (S().keep && !S().keep(S().frames, op)) return;
  // Arguments are joined with single spaces, so Record("DrawBox", 1, 2, 3, 4, 5u, 1) stores "1 2 3
  // 4 5 1".
  std::string joined;
  ((joined += (joined.empty() ? "" : " ") + Text(args)), ...);
  S().calls.push_back({S().frames, op, joined});
}

// Background loads that have run their course become usable as frames pass.
void AdvanceLoads() {
  State& s = S();
  // A negative loadFrames means background loads never finish on their own; only FinishLoads()
  // completes them. With loadFrames 2, a load started at frame 5 becomes finished on the
  // ScreenFlip that makes frames 7.
  if (s.loadFrames < 0) return;
  for (auto& [handle, load] : s.loads)
    if (load.background && !load.finished && s.frames - load.startFrame >= s.loadFrames)
      load.finished = true;
}

int StartLoad(const char* path) {
  State& s = S();
  // The handle is taken before the failure check, so a failed synchronous load still uses up a
  // number, and the next load gets the one after.
  const int handle = s.nextHandle++;
  Load load;
  load.path = path ? path : "";
  load.failed = s.failing.count(load.path) > 0;
  load.background = s.async;
  load.finished = !s.async;
  load.startFrame = s.frames;
  // A failing synchronous load is not stored and returns -1. A failing background load is stored,
  // still finishes with time, and only IsUsable() then reports it unusable.
  if (!s.async && load.failed) return -1;
  s.loads[handle] = load;
  return handle;
}

bool IsUsable(int handle) {
  auto it = S().loads.find(handle);
  return it != S().loads.end() && it->second.finished && !it->second.failed;
}

// Only handles made by LoadSoundMem have a sounds entry, so a picture's handle is never a sound
// even when usable.
bool IsSound(int handle) { return IsUsable(handle) && S().sounds.count(handle) > 0; }

void ReadKeyboard(char keys[256]) {
  // Cleared first: the script only sets keys that are down, and with no script every key reads as
  // up.
  for (int k = 0; k < 256; ++k) keys[k] = 0;
  if (S().keys) S().keys(S().frames, keys);
}

void ReadPads(char inputs[PAD_INPUTS]) {
  for (int i = 0; i < PAD_INPUTS; ++i) inputs[i] = 0;
  if (S().pads) S().pads(S().frames, inputs);
}

// The keyboard with the pads' presses, as the SDL back end joins them.
void ReadKeys(char keys[256]) {
  ReadKeyboard(keys);
  char pad[PAD_INPUTS];
  ReadPads(pad);
  // Either the D-pad or the stick presses the arrow key, so a held stick and a held D-pad on the
  // same side still give one press.
  if (pad[PAD_DPAD_LEFT] || pad[PAD_STICK_LEFT]) keys[KEY_INPUT_LEFT] = 1;
  if (pad[PAD_DPAD_RIGHT] || pad[PAD_STICK_RIGHT]) keys[KEY_INPUT_RIGHT] = 1;
  if (pad[PAD_SOUTH] || pad[PAD_START]) keys[KEY_INPUT_SPACE] = 1;
}

}  // namespace

namespace scripted {

void Reset() { S() = State{}; }
void FailInit() { S().failInit = true; }
void SetKeys(KeyScript script) { S().keys = std::move(script); }
void SetPads(PadScript script) { S().pads = std::move(script); }
// Clears an earlier close, so a CloseWindow() from before does not end the run sooner than the new
// frame.
void CloseAtFrame(int frame) {
  S().closeAtFrame = frame;
  S().closed = false;
}
void CloseWindow() { S().closed = true; }
void FailLoad(const std::string& path) { S().failing.insert(path); }
void SetSoundFrames(const std::string& path, int frames) { S().soundFrames[path] = frames; }
void SetLoadFrames(int frames) { S().loadFrames = frames; }

// Loads are walked in handle order. The first n unfinished ones are finished, failed ones
// included. A negative n never reaches 0, so every load finishes.
void FinishLoads(int n) {
  for (auto& [handle, load] : S().loads) {
    if (n == 0) break;
    if (!load.finished) {
      load.finished = true;
      --n;
    }
  }
}

void SetRecordFilter(std::function<bool(int, const std::string&)> keep) {
  S().keep = std::move(keep);
}

const std::vector<Call>& Calls() { return S().calls; }

std::vector<Call> CallsOf(const std::string& op) {
  std::vector<Call> out;
  for (const Call& c : S().calls)
    if (c.op == op) out.push_back(c);
  return out;
}

std::vector<Call> CallsOf(const std::string& op, int frame) {
  std::vector<Call> out;
  for (const Call& c : S().calls)
    if (c.op == op && c.frame == frame) out.push_back(c);
  return out;
}

int Frames() { return S().frames; }

std::string PathOf(int handle) {
  auto it = S().loads.find(handle);
  return it == S().loads.end() ? "" : it->second.path;
}

bool Usable(int handle) { return IsUsable(handle); }
int WindowMode() { return S().windowed; }

// The hook is called with a null window, as there is none. Nothing happens before SetHookWinProc.
void SendMessage(unsigned int message, std::uintptr_t wParam, std::intptr_t lParam) {
  if (S().hook) S().hook(nullptr, message, wParam, lParam);
}

}  // namespace scripted

int SetMainWindowText(const char* title) {
  Record("SetMainWindowText", title);
  return 0;
}

int DxLib_Init() {
  Record("DxLib_Init");
  if (S().failInit) return -1;
  S().initialised = true;
  return 0;
}

int DxLib_End() {
  Record("DxLib_End");
  S().initialised = false;
  return 0;
}

int ProcessMessage() {
  State& s = S();
  // The close is sticky: once the frame reaches closeAtFrame, every later call returns -1 even
  // after frames stop advancing.
  if (s.closeAtFrame >= 0 && s.frames >= s.closeAtFrame) s.closed = true;
  Record("ProcessMessage");
  return s.closed ? -1 : 0;
}

int SetHookWinProc(WNDPROC proc) {
  Record("SetHookWinProc");
  S().hook = proc;
  return 0;
}

int ChangeWindowMode(int windowed) {
  Record("ChangeWindowMode", windowed);
  // Any nonzero value is stored as TRUE, so WindowMode() reads only TRUE or FALSE.
  S().windowed = windowed ? TRUE : FALSE;
  return 0;
}

int GetWindowModeFlag() {
  Record("GetWindowModeFlag");
  return S().windowed;
}

int SetDrawScreen(int screen) {
  Record("SetDrawScreen", screen);
  return 0;
}

int ClearDrawScreen() {
  Record("ClearDrawScreen");
  return 0;
}

int ScreenFlip() {
  Record("ScreenFlip");
  // Only ScreenFlip advances the frame count. This call is recorded with the frame it ends, and
  // later calls carry the next one.
  ++S().frames;
  AdvanceLoads();
  return 0;
}

int WaitVSync(int syncNum) {
  Record("WaitVSync", syncNum);
  return 0;
}

unsigned int GetColor(int red, int green, int blue) {
  // Not recorded. Each component is masked to 8 bits, so (255, 128, 0) gives 0xFF8000 and 256
  // gives 0 for its component.
  return (unsigned(red & 255) << 16) | (unsigned(green & 255) << 8) | unsigned(blue & 255);
}

// Draws of a picture that is not usable yet are recorded too: the test sees what the game
// asked for; Usable() tells whether anything would show.
int DrawGraph(int x, int y, int graphHandle, int trans) {
  Record("DrawGraph", x, y, graphHandle, trans);
  // Returns -1 while the handle is unknown, still loading or failed.
  return IsUsable(graphHandle) ? 0 : -1;
}

int DrawRotaGraph(int x, int y, double scale, double angle, int graphHandle, int trans,
                  int turn) {
  Record("DrawRotaGraph", x, y, scale, angle, graphHandle, trans, turn);
  return IsUsable(graphHandle) ? 0 : -1;
}

int DrawModiGraph(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                  int graphHandle, int trans) {
  Record("DrawModiGraph", x1, y1, x2, y2, x3, y3, x4, y4, graphHandle, trans);
  return IsUsable(graphHandle) ? 0 : -1;
}

int DrawBox(int x1, int y1, int x2, int y2, unsigned int color, int fill) {
  Record("DrawBox", x1, y1, x2, y2, color, fill);
  return 0;
}

int SetDrawBlendMode(int blendMode, int param) {
  Record("SetDrawBlendMode", blendMode, param);
  return 0;
}

int DrawString(int x, int y, const char* text, unsigned int color, unsigned int edgeColor) {
  // The text goes last, so any spaces it holds come after the fixed fields in the recorded
  // arguments.
  Record("DrawString", x, y, color, edgeColor, text);
  return 0;
}

int DrawFormattedText(int x, int y, unsigned int color, const std::string& text) {
  // Recorded under the name DrawFormatString.
  Record("DrawFormatString", x, y, color, text);
  return 0;
}

int SetUseASyncLoadFlag(int flag) {
  Record("SetUseASyncLoadFlag", flag);
  S().async = flag != FALSE;
  return 0;
}

// Counted before recording. A failed background load counts as pending until its frames have
// passed.
int GetASyncLoadNum() {
  int pending = 0;
  for (const auto& [handle, load] : S().loads)
    if (!load.finished) ++pending;
  Record("GetASyncLoadNum");
  return pending;
}

int LoadGraph(const char* fileName, int notUse3DFlag) {
  const int handle = StartLoad(fileName);
  // The handle returned is recorded as the last argument, -1 on a failed synchronous load.
  Record("LoadGraph", fileName, notUse3DFlag, handle);
  return handle;
}

int LoadSoundMem(const char* fileName, int bufferNum, int unionHandle) {
  const int handle = StartLoad(fileName);
  // A failed synchronous load gets no sound entry, so the -1 handle is never a sound.
  if (handle != -1) S().sounds[handle] = Sound{};
  Record("LoadSoundMem", fileName, bufferNum, unionHandle, handle);
  return handle;
}

int PlaySoundMem(int soundHandle, int playType, int topPositionFlag) {
  Record("PlaySoundMem", soundHandle, playType, topPositionFlag);
  if (!IsSound(soundHandle)) return -1;
  Sound& sound = S().sounds[soundHandle];
  // The length is looked up by the load's path. A path without SetSoundFrames gets 0 frames, so a
  // single play is over the moment it starts.
  const auto length = S().soundFrames.find(S().loads[soundHandle].path);
  sound.looping = playType == DX_PLAYTYPE_LOOP;
  // At frame 10 with a 30-frame sound, endFrame is 40, and CheckSoundMem reports playing for
  // frames 10 through 39.
  sound.endFrame = S().frames + (length == S().soundFrames.end() ? 0 : length->second);
  return 0;
}

int StopSoundMem(int soundHandle) {
  Record("StopSoundMem", soundHandle);
  if (!IsSound(soundHandle)) return -1;
  S().sounds[soundHandle].endFrame = -1;
  S().sounds[soundHandle].looping = false;
  return 0;
}

int CheckSoundMem(int soundHandle) {
  Record("CheckSoundMem", soundHandle);
  if (!IsSound(soundHandle)) return -1;
  const Sound& sound = S().sounds[soundHandle];
  // A looping play lasts until StopSoundMem, whatever its length.
  if (sound.looping) return 1;
  return sound.endFrame >= 0 && S().frames < sound.endFrame ? 1 : 0;
}

int PlayMusic(const char* fileName, int playType) {
  Record("PlayMusic", fileName, playType);
  return 0;
}

int StopMusic() {
  Record("StopMusic");
  return 0;
}

int ChangeVolumeSoundMem(int volume, int soundHandle) {
  Record("ChangeVolumeSoundMem", volume, soundHandle);
  // Succeeds for any handle LoadSoundMem returned, even one still loading or failed. The volume
  // itself is not kept.
  return S().sounds.count(soundHandle) > 0 ? 0 : -1;
}

int SetVolumeMusic(int volume) {
  Record("SetVolumeMusic", volume);
  return 0;
}

int GetHitKeyStateAll(char* keyStateBuf) {
  Record("GetHitKeyStateAll");
  char keys[256];
  ReadKeys(keys);
  // Script values are normalised to 0 or 1, and the pads are joined in through ReadKeys.
  for (int k = 0; k < 256; ++k) keyStateBuf[k] = keys[k] ? 1 : 0;
  return 0;
}

int CheckHitKey(int keyCode) {
  Record("CheckHitKey", keyCode);
  // Recorded even when out of range, and then answered 0 without reading the script.
  if (keyCode < 0 || keyCode > 255) return 0;
  char keys[256];
  ReadKeys(keys);
  return keys[keyCode] ? 1 : 0;
}

int GetKeyboardStateAll(char* keyStateBuf) {
  Record("GetKeyboardStateAll");
  char keys[256];
  // The keyboard alone: pad presses are not joined into this table.
  ReadKeyboard(keys);
  for (int k = 0; k < 256; ++k) keyStateBuf[k] = keys[k] ? 1 : 0;
  return 0;
}

int CheckHitPad(int padInput) {
  Record("CheckHitPad", padInput);
  // Out-of-range inputs read as not held, without consulting the pad script.
  if (padInput < 0 || padInput >= PAD_INPUTS) return 0;
  char inputs[PAD_INPUTS];
  ReadPads(inputs);
  return inputs[padInput] ? 1 : 0;
}
