// The headless back end: every operation succeeds at once and does nothing. No window, no
// device, no file is opened and nothing waits, so a whole race re-runs in milliseconds
// (zorvan-replay links it).
#include "platform/format.h"
#include "platform/platform.h"

int SetMainWindowText(const char*) { return 0; }
int DxLib_Init() { return 0; }
int DxLib_End() { return 0; }
int ProcessMessage() { return 0; }
int SetHookWinProc(WNDPROC) { return 0; }
int ChangeWindowMode(int) { return 0; }
int GetWindowModeFlag() { return FALSE; }

int SetDrawScreen(int) { return 0; }
int ClearDrawScreen() { return 0; }
int ScreenFlip() { return 0; }
int WaitVSync(int) { return 0; }
// Packs the channels as 0xRRGGBB, each masked to 8 bits: 255, 128, 0 gives 0xFF8000.
unsigned int GetColor(int red, int green, int blue) {
  return (unsigned(red & 255) << 16) | (unsigned(green & 255) << 8) | unsigned(blue & 255);
}
int DrawGraph(int, int, int, int) { return 0; }
int DrawRotaGraph(int, int, double, double, int, int, int) { return 0; }
int DrawModiGraph(int, int, int, int, int, int, int, int, int, int) { return 0; }
int DrawBox(int, int, int, int, unsigned int, int) { return 0; }
int SetDrawBlendMode(int, int) { return 0; }
int DrawString(int, int, const char*, unsigned int, unsigned int) { return 0; }
// This back end's end of DrawFormatString: the text is formatted and then dropped.
int DrawFormattedText(int, int, unsigned int, const std::string&) { return 0; }

int SetUseASyncLoadFlag(int) { return 0; }
int GetASyncLoadNum() { return 0; }
// No file is read, so every load returns -1, as for no handle.
int LoadGraph(const char*, int) { return -1; }
int LoadSoundMem(const char*, int, int) { return -1; }

int PlaySoundMem(int, int, int) { return 0; }
int StopSoundMem(int) { return 0; }
int CheckSoundMem(int) { return -1; }
int PlayMusic(const char*, int) { return 0; }
int StopMusic() { return 0; }
int ChangeVolumeSoundMem(int, int) { return 0; }
int SetVolumeMusic(int) { return 0; }

int GetHitKeyStateAll(char* keyStateBuf) {
  // All 256 entries are zeroed, so no key is ever held. GetKeyboardStateAll gives the same, and
  // with CheckHitPad at 0, ReadRaceKeys always returns no bits.
  for (int k = 0; k < 256; ++k) keyStateBuf[k] = 0;
  return 0;
}
int CheckHitKey(int) { return 0; }
int GetKeyboardStateAll(char* keyStateBuf) { return GetHitKeyStateAll(keyStateBuf); }
int CheckHitPad(int) { return 0; }
