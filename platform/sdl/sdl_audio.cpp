// Sounds and music of the SDL2 back end. Each sound owns a run of mixer channels, one per
// overlapping play it may have.
#include "platform/sdl/sdl_internal.h"

namespace zsdl {
namespace {

constexpr int kMaxBuffers = 16;
#ifdef __EMSCRIPTEN__
constexpr int kMixSamples = 2048;  // a browser mixes between the page's frames, on its thread
#else
constexpr int kMixSamples = 1024;
#endif

// The game's 0..255 on the mixer's 0..128, so that half of 255 is half the amplitude.
int MixVolume(int volume) { return (volume * MIX_MAX_VOLUME + 127) / 255; }

int ClampVolume(int volume) { return volume < 0 ? 0 : (volume > 255 ? 255 : volume); }

bool ChannelIsOurs(const Sound& sound, int channel) {
  return channel >= sound.firstChannel && channel < sound.firstChannel + sound.channelCount;
}

int NewSoundHandle(int bufferNum) {
  State& s = S();
  Sound sound;
  sound.channelCount = bufferNum < 1 ? 1 : (bufferNum > kMaxBuffers ? kMaxBuffers : bufferNum);
  sound.firstChannel = s.channelsReserved;
  s.channelsReserved += sound.channelCount;
  s.channelStarted.resize(static_cast<std::size_t>(s.channelsReserved), 0);
  if (s.audioOpen) Mix_AllocateChannels(s.channelsReserved);
  s.sounds.push_back(sound);
  return MakeHandle(kSoundTag, s.sounds.size() - 1);
}

// Decodes the file before returning its handle, or -1.
int LoadSoundAtOnce(const char* fileName, int bufferNum) {
  bool ok = false;
  std::string error;
  Mix_Chunk* chunk = DecodeSound(fileName, S().audioOpen, &ok, &error);
  if (!ok) {
    ReportLoadFailure(fileName, error);
    return -1;
  }
  const int handle = NewSoundHandle(bufferNum);
  S().sounds.back().chunk = chunk;
  S().sounds.back().loaded = true;
  return handle;
}

void FreeMusic() {
  State& s = S();
  s.heldMusic.clear();
  if (s.musicSound >= 0) StopSoundMem(s.musicSound);
  s.musicSound = -1;
  if (s.music == nullptr) return;
  Mix_HaltMusic();
  Mix_FreeMusic(s.music);
  s.music = nullptr;
}

// dr_mp3, which SDL_mixer prefers where it has it, streams an MP3 with its encoder's gap.
bool StreamKeepsMp3Gap() { return Mix_HasMusicDecoder("DRMP3") == SDL_TRUE; }

// Plays an MP3 tune from its decoded samples, decoded on its first play. Before the first
// present the decoding would hold back the first picture: it waits for that frame's idle time.
int PlayDecodedMusic(const char* fileName, int playType) {
  State& s = S();
  auto found = s.decodedMusic.find(fileName);
  if (found == s.decodedMusic.end() && !s.presented) {
    s.heldMusic = fileName;
    s.heldMusicType = playType;
    return 0;
  }
  if (found == s.decodedMusic.end()) {
    const int handle = LoadSoundAtOnce(fileName, 1);
    if (handle == -1) return -1;
    found = s.decodedMusic.emplace(fileName, handle).first;
  }
  ChangeVolumeSoundMem(s.musicVolume, found->second);
  if (PlaySoundMem(found->second, playType == DX_PLAYTYPE_LOOP ? DX_PLAYTYPE_LOOP : DX_PLAYTYPE_BACK) != 0)
    return -1;
  s.musicSound = found->second;
  return 0;
}

}  // namespace

void OpenAudio() {
  State& s = S();
  s.audioOpen = false;
  if (SDL_WasInit(SDL_INIT_AUDIO) == 0) return;
  Mix_Init(MIX_INIT_OGG | MIX_INIT_MP3);
  // A fixed format, so decoded chunks are exactly what the device plays.
  if (Mix_OpenAudioDevice(44100, AUDIO_S16SYS, 2, kMixSamples, nullptr, 0) != 0) return;
  s.audioOpen = true;
  Mix_AllocateChannels(s.channelsReserved > 0 ? s.channelsReserved : 1);
}

void CloseAudio() {
  State& s = S();
  FreeMusic();
  if (s.audioOpen) Mix_HaltChannel(-1);
  for (Sound& sound : s.sounds) {
    if (sound.chunk != nullptr) Mix_FreeChunk(sound.chunk);
  }
  s.sounds.clear();
  s.decodedMusic.clear();
  s.musicSound = -1;
  s.channelsReserved = 0;
  s.channelStarted.clear();
  if (s.audioOpen) Mix_CloseAudio();
  s.audioOpen = false;
  Mix_Quit();
}

Mix_Chunk* DecodeSound(const std::string& path, bool audioOpen, bool* ok, std::string* error) {
  *ok = false;
  SDL_RWops* file = OpenAssetFile(path, error);
  if (file == nullptr) return nullptr;
  if (!audioOpen) {
    SDL_RWclose(file);
    *ok = true;
    return nullptr;
  }
  const Mp3Gap gap = ReadMp3Gap(file);
  Mix_Chunk* chunk = Mix_LoadWAV_RW(file, 1);
  if (LoadsStopped()) {
    // Cut short: whatever was decoded is not the sound.
    if (chunk != nullptr) Mix_FreeChunk(chunk);
    *error = "stopped";
    return nullptr;
  }
  if (chunk == nullptr) *error = Mix_GetError();
  int rate = 0;
  Uint16 format = 0;
  int channels = 0;
  if (chunk != nullptr && Mix_QuerySpec(&rate, &format, &channels) != 0)
    TrimMp3Gap(chunk, gap, rate, SDL_AUDIO_BITSIZE(format) / 8 * channels);
  *ok = chunk != nullptr;
  return chunk;
}

Sound* FindSound(int handle) { return FindByHandle(S().sounds, handle, kSoundTag); }

void StartHeldMusic() {
  State& s = S();
  if (s.heldMusic.empty()) return;
  const std::string fileName = std::move(s.heldMusic);
  s.heldMusic.clear();
  PlayDecodedMusic(fileName.c_str(), s.heldMusicType);
}

void FinishSoundLoad(LoadJob& job) {
  State& s = S();
  if (static_cast<std::size_t>(job.index) >= s.sounds.size()) {
    if (job.chunk != nullptr) Mix_FreeChunk(job.chunk);
    return;
  }
  Sound& sound = s.sounds[static_cast<std::size_t>(job.index)];
  sound.pending = false;
  sound.loaded = job.ok;
  sound.chunk = job.chunk;
  job.chunk = nullptr;
}

}  // namespace zsdl

using namespace zsdl;

int LoadSoundMem(const char* fileName, int bufferNum, int /*unionHandle*/) {
  State& s = S();
  if (!s.initialised || fileName == nullptr) return -1;
  if (s.asyncLoads) {
    const int handle = NewSoundHandle(bufferNum);
    s.sounds.back().pending = true;
    SubmitLoad(false, handle, fileName);
    return handle;
  }
  return LoadSoundAtOnce(fileName, bufferNum);
}

int PlaySoundMem(int soundHandle, int playType, int /*topPositionFlag*/) {
  State& s = S();
  Sound* sound = FindSound(soundHandle);
  if (sound == nullptr || !sound->loaded) return -1;
  if (sound->chunk == nullptr || !s.audioOpen) return 0;
  // Silence is not handed to the mixer at all.
  if (sound->volume == 0) return 0;
  // A free channel of its own, or else the one whose play started longest ago.
  int channel = -1;
  for (int c = sound->firstChannel; c < sound->firstChannel + sound->channelCount; ++c) {
    if (Mix_Playing(c) == 0) {
      channel = c;
      break;
    }
    if (channel < 0 || s.channelStarted[static_cast<std::size_t>(c)] <
                           s.channelStarted[static_cast<std::size_t>(channel)]) {
      channel = c;
    }
  }
  if (!ChannelIsOurs(*sound, channel)) return -1;
  Mix_HaltChannel(channel);
  const int loops = playType == DX_PLAYTYPE_LOOP ? -1 : 0;
  Mix_Volume(channel, MixVolume(sound->volume));
  if (Mix_PlayChannel(channel, sound->chunk, loops) < 0) return -1;
  s.channelStarted[static_cast<std::size_t>(channel)] = ++s.playSerial;
  return 0;
}

int StopSoundMem(int soundHandle) {
  Sound* sound = FindSound(soundHandle);
  if (sound == nullptr || !sound->loaded) return -1;
  if (!S().audioOpen) return 0;
  for (int c = sound->firstChannel; c < sound->firstChannel + sound->channelCount; ++c) {
    Mix_HaltChannel(c);
  }
  return 0;
}

int CheckSoundMem(int soundHandle) {
  Sound* sound = FindSound(soundHandle);
  if (sound == nullptr) return -1;
  if (sound->pending) return 0;
  if (!sound->loaded) return -1;
  if (sound->chunk == nullptr || !S().audioOpen) return 0;
  for (int c = sound->firstChannel; c < sound->firstChannel + sound->channelCount; ++c) {
    if (Mix_Playing(c) != 0) return 1;
  }
  return 0;
}

int PlayMusic(const char* fileName, int playType) {
  State& s = S();
  if (!s.initialised || fileName == nullptr) return -1;
  FreeMusic();
  s.musicName = fileName;
  s.musicType = playType;
  if (!s.audioOpen || s.musicVolume == 0) return 0;
  // The decoder is chosen by what the file holds, not by its name: mpg123 handed a WAV
  // named .mp3 fills the terminal with its complaints.
  std::string error;
  SDL_RWops* file = OpenForReading(fileName, &error);
  if (file != nullptr && StreamKeepsMp3Gap() && ReadMp3Gap(file).found) {
    SDL_RWclose(file);
    return PlayDecodedMusic(fileName, playType);
  }
  s.music = file != nullptr ? Mix_LoadMUS_RW(file, 1) : nullptr;
  if (s.music == nullptr) {
    ReportLoadFailure(fileName, file != nullptr ? Mix_GetError() : error);
    return -1;
  }
  Mix_VolumeMusic(MixVolume(s.musicVolume));
  if (Mix_PlayMusic(s.music, playType == DX_PLAYTYPE_LOOP ? -1 : 1) != 0) {
    FreeMusic();
    return -1;
  }
  return 0;
}

int StopMusic() {
  FreeMusic();
  S().musicName.clear();
  return 0;
}

int ChangeVolumeSoundMem(int volume, int soundHandle) {
  Sound* sound = FindSound(soundHandle);
  if (sound == nullptr) return -1;
  sound->volume = ClampVolume(volume);
  if (!S().audioOpen) return 0;
  for (int c = sound->firstChannel; c < sound->firstChannel + sound->channelCount; ++c) {
    if (sound->volume == 0)
      Mix_HaltChannel(c);
    else
      Mix_Volume(c, MixVolume(sound->volume));
  }
  return 0;
}

int SetVolumeMusic(int volume) {
  State& s = S();
  const int before = s.musicVolume;
  s.musicVolume = ClampVolume(volume);
  if (!s.initialised || !s.audioOpen) return 0;
  if (s.musicVolume == 0) {
    FreeMusic();  // its name is kept, for when it is given a volume again
    return 0;
  }
  Mix_VolumeMusic(MixVolume(s.musicVolume));
  if (s.musicSound >= 0) ChangeVolumeSoundMem(s.musicVolume, s.musicSound);
  if (before == 0 && !s.musicName.empty()) {
    const std::string name = s.musicName;
    PlayMusic(name.c_str(), s.musicType);
  }
  return 0;
}
