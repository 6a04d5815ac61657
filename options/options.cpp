/*
 * Keeps the music volume, the effects volume and the full-screen choice in file-local variables.
 * Volumes are clamped on the way in, and they reach the sound handles only when ApplyVolumes is
 * called.
 */
#include "options/options.h"

#include <algorithm>

#include "platform/platform.h"

namespace options {
namespace {

int musicVolume = kMaxVolume;
int effectsVolume = kMaxVolume;
bool startFullScreen = true;

}  // namespace

int MusicVolume() { return musicVolume; }
int EffectsVolume() { return effectsVolume; }
bool StartFullScreen() { return startFullScreen; }

void SetMusicVolume(int volume) { musicVolume = std::clamp(volume, 0, kMaxVolume); }
void SetEffectsVolume(int volume) { effectsVolume = std::clamp(volume, 0, kMaxVolume); }

void SetStartFullScreen(bool fullScreen) { startFullScreen = fullScreen; }

void ApplyVolumes(const RaceMedia& media) {
  // Scales 0..10 onto 0..255 by integer division: 7 gives 1785 / 10 = 178.
  const int music = musicVolume * 255 / kMaxVolume;
  SetVolumeMusic(music);
  for (const int tune : {media.bgmStart, media.bgmLoop, media.bgmResult})
    ChangeVolumeSoundMem(music, tune);
  ChangeVolumeSoundMem(effectsVolume * 255 / kMaxVolume, media.sePass);
}

}  // namespace options
