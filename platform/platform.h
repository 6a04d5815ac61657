// The game's platform layer: window, messages, 2D drawing, loading, sound and keyboard.
// Game code includes only this header. Three back ends implement it: SDL2 for play
// (sdl/), a scripted one for tests (scripted/) and a headless one that does nothing
// (headless/); a target links one of them.
#pragma once

#include <cstdint>

// Window-procedure types of the message hook, kept to the Windows shapes the game uses.
using HWND = void*;
using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

constexpr int TRUE = 1;
constexpr int FALSE = 0;

constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr WPARAM VK_RETURN = 13;
constexpr WPARAM VK_MENU = 18;  // Alt
constexpr LPARAM ALT_HELD_FLAG = 0x20000000;  // bit 29 of a key message's lParam

constexpr int DX_SCREEN_BACK = -2;
constexpr int DX_BLENDMODE_NOBLEND = 0;
constexpr int DX_BLENDMODE_ALPHA = 1;
constexpr int DX_BLENDMODE_ADD = 2;
constexpr int DX_PLAYTYPE_BACK = 1;
constexpr int DX_PLAYTYPE_LOOP = 3;

// Key codes: the index into GetHitKeyStateAll's table (a PC keyboard's scan-code layout).
constexpr int KEY_INPUT_ESCAPE = 1;
constexpr int KEY_INPUT_1 = 2;
constexpr int KEY_INPUT_0 = 11;
constexpr int KEY_INPUT_BACK = 14;
constexpr int KEY_INPUT_TAB = 15;
constexpr int KEY_INPUT_Q = 16;
constexpr int KEY_INPUT_W = 17;
constexpr int KEY_INPUT_E = 18;
constexpr int KEY_INPUT_R = 19;
constexpr int KEY_INPUT_T = 20;
constexpr int KEY_INPUT_Y = 21;
constexpr int KEY_INPUT_U = 22;
constexpr int KEY_INPUT_I = 23;
constexpr int KEY_INPUT_O = 24;
constexpr int KEY_INPUT_P = 25;
constexpr int KEY_INPUT_RETURN = 28;
constexpr int KEY_INPUT_LCONTROL = 29;
constexpr int KEY_INPUT_A = 30;
constexpr int KEY_INPUT_S = 31;
constexpr int KEY_INPUT_D = 32;
constexpr int KEY_INPUT_F = 33;
constexpr int KEY_INPUT_G = 34;
constexpr int KEY_INPUT_H = 35;
constexpr int KEY_INPUT_J = 36;
constexpr int KEY_INPUT_K = 37;
constexpr int KEY_INPUT_L = 38;
constexpr int KEY_INPUT_LSHIFT = 42;
constexpr int KEY_INPUT_Z = 44;
constexpr int KEY_INPUT_X = 45;
constexpr int KEY_INPUT_C = 46;
constexpr int KEY_INPUT_V = 47;
constexpr int KEY_INPUT_B = 48;
constexpr int KEY_INPUT_N = 49;
constexpr int KEY_INPUT_M = 50;
constexpr int KEY_INPUT_RSHIFT = 54;
constexpr int KEY_INPUT_LALT = 56;
constexpr int KEY_INPUT_SPACE = 57;
constexpr int KEY_INPUT_F1 = 59;
constexpr int KEY_INPUT_NUMPADENTER = 156;
constexpr int KEY_INPUT_RCONTROL = 157;
constexpr int KEY_INPUT_RALT = 184;
constexpr int KEY_INPUT_UP = 200;
constexpr int KEY_INPUT_LEFT = 203;
constexpr int KEY_INPUT_RIGHT = 205;
constexpr int KEY_INPUT_DOWN = 208;

// --- Window and messages ---

// Sets the window title; called before DxLib_Init so the window is created with it.
int SetMainWindowText(const char* title);
// Opens the 640x480 full-screen window and starts graphics, sound and input. 0 on success,
// -1 on failure (after one line on stderr saying why).
int DxLib_Init();
// Closes the window and releases every picture and sound.
int DxLib_End();
// Pumps window events; nonzero once the window has been closed (or the process was told
// to stop), and on every call after that. Pauses here while the window is inactive.
int ProcessMessage();
// Installs the hook that sees every window message before the layer handles it.
int SetHookWinProc(WNDPROC proc);
// TRUE switches to a 640x480 window, FALSE to full-screen; pictures stay loaded.
int ChangeWindowMode(int windowed);
// TRUE while windowed, FALSE while full-screen.
int GetWindowModeFlag();

// --- Drawing to the back buffer (640x480) ---

// Chooses the drawing target; the game only ever passes DX_SCREEN_BACK.
int SetDrawScreen(int screen);
// Clears the whole back buffer to black.
int ClearDrawScreen();
// Presents the back buffer, then waits for the next tick of the steady 60 Hz clock.
int ScreenFlip();
// Waits for the next vertical blank; right after ScreenFlip it returns at once.
int WaitVSync(int syncNum);
// The colour value for red, green, blue (0..255 each).
unsigned int GetColor(int red, int green, int blue);
// Draws a picture with its top left corner at (x, y); trans chooses alpha blending.
int DrawGraph(int x, int y, int graphHandle, int trans);
// Draws a picture centred on (x, y), scaled, turned by angle radians, mirrored by turn.
int DrawRotaGraph(int x, int y, double scale, double angle, int graphHandle, int trans,
                  int turn = FALSE);
// Draws a picture stretched onto the quadrilateral given clockwise from its top left.
int DrawModiGraph(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                  int graphHandle, int trans);
// Fills (or outlines) the half-open box between two opposite corners, in either order.
int DrawBox(int x1, int y1, int x2, int y2, unsigned int color, int fill);
// Blending of later draws: DX_BLENDMODE_ADD adds source * param / 255, saturating;
// DX_BLENDMODE_ALPHA draws pictures and boxes param / 255 opaque over what is there.
int SetDrawBlendMode(int blendMode, int param);
// Draws text in the 16-pixel default font with its top left corner at (x, y).
int DrawString(int x, int y, const char* text, unsigned int color, unsigned int edgeColor = 0);
// printf-style formatting, then DrawString.
int DrawFormatString(int x, int y, unsigned int color, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// --- Loading ---

// While TRUE, LoadGraph and LoadSoundMem return at once and finish in the background.
int SetUseASyncLoadFlag(int flag);
// Background loads not yet usable; a failed load counts as finished.
int GetASyncLoadNum();
// A graphic handle for a PNG file, or -1 when it cannot be read.
int LoadGraph(const char* fileName, int notUse3DFlag = FALSE);
// A sound handle for a WAV/OGG/MP3 file that can sound bufferNum times at once, or -1.
int LoadSoundMem(const char* fileName, int bufferNum = 3, int unionHandle = -1);

// --- Sound ---

// Starts a loaded sound: DX_PLAYTYPE_BACK once, DX_PLAYTYPE_LOOP until stopped.
int PlaySoundMem(int soundHandle, int playType, int topPositionFlag = TRUE);
// Stops every play of a loaded sound.
int StopSoundMem(int soundHandle);
// 1 while the sound plays, 0 when it does not, -1 for a handle that holds no sound.
int CheckSoundMem(int soundHandle);
// Streams a music file, DX_PLAYTYPE_LOOP repeating it; replaces any music playing.
int PlayMusic(const char* fileName, int playType);
// Stops the music started by PlayMusic.
int StopMusic();
// The loudness of a loaded sound's plays, now and later: 0 (silent, not mixed at all) to 255
// (as the file is), each step a like share of its amplitude.
int ChangeVolumeSoundMem(int volume, int soundHandle);
// The same for the music of PlayMusic; music silenced this way starts again from its top
// once it is given a volume above 0.
int SetVolumeMusic(int volume);

// --- Keyboard ---

// Fills 256 entries, indexed by key code: 1 for keys that are down, 0 for keys that are up.
int GetHitKeyStateAll(char* keyStateBuf);
// 1 while the key is down, 0 while it is up.
int CheckHitKey(int keyCode);
// The keyboard's own part of GetHitKeyStateAll: what the keys hold, with no pad's presses.
int GetKeyboardStateAll(char* keyStateBuf);

// --- Game controllers ---

// A pad's inputs by position, not label: south is A on an Xbox pad, cross on a PlayStation
// one. GetHitKeyStateAll sees the D-pad and the stick as LEFT and RIGHT, south and Start as
// SPACE; CheckHitPad sees each input as itself.
constexpr int PAD_SOUTH = 0;
constexpr int PAD_EAST = 1;
constexpr int PAD_WEST = 2;
constexpr int PAD_NORTH = 3;
constexpr int PAD_BACK = 4;
constexpr int PAD_GUIDE = 5;
constexpr int PAD_START = 6;
constexpr int PAD_LEFT_STICK = 7;   // the stick pressed in
constexpr int PAD_RIGHT_STICK = 8;
constexpr int PAD_LEFT_SHOULDER = 9;
constexpr int PAD_RIGHT_SHOULDER = 10;
constexpr int PAD_DPAD_UP = 11;
constexpr int PAD_DPAD_DOWN = 12;
constexpr int PAD_DPAD_LEFT = 13;
constexpr int PAD_DPAD_RIGHT = 14;
constexpr int PAD_STICK_LEFT = 15;  // the left stick pushed to a side past half its travel
constexpr int PAD_STICK_RIGHT = 16;
constexpr int PAD_INPUTS = 17;

// 1 while any pad holds the input, 0 otherwise (and for a number that names no input).
int CheckHitPad(int padInput);
