/*
 * Loads every picture and sound into raceMedia and the two title handles, then hands the given
 * race on to the title scene. All loads are queued in the background except the title's two
 * pictures, which finish loading before the title can draw its first frame.
 */
#include <memory>
#include <string>

#include "options/options.h"
#include "platform/platform.h"
#include "shell/entry.h"
#include "state/shared.h"

namespace {

std::shared_ptr<ImgBase> NewSprite(const char* path) {
  std::shared_ptr<ImgBase> sprite = std::make_shared<itemdraw>();
  sprite->Load(path);
  return sprite;
}

}  // namespace

SceneFunc LoadScene(ShownRace shown) {
  // Installs the Alt+Enter window hook before any scene frame runs.
  SetHookWinProc(WindowHook);

  RaceMedia& media = raceMedia;
  SetUseASyncLoadFlag(TRUE);
  for (int i = 0; i < kRoadFrames; ++i) {
    // Frame i reads file number i + 1, so the numbers run from 1 to kRoadFrames.
    const std::string path = "グラフィック/道路5-" + std::to_string(i + 1) + ".png";
    media.roadFrames[i] = LoadGraph(path.c_str(), FALSE);
  }
  media.sePass = LoadSoundMem("Zorvan音楽/SE/バイク通過.wav", 3, -1);
  media.bgmStart = LoadSoundMem("Zorvan音楽/bike1.ogg", 3, -1);
  media.bgmLoop = LoadSoundMem("Zorvan音楽/bike1after.mp3", 3, -1);
  media.bgmResult = LoadSoundMem("Zorvan音楽/result.mp3", 3, -1);
  // Volumes are set only after every sound handle exists.
  options::ApplyVolumes(media);

  // The title pictures are needed on the very first title frame.
  SetUseASyncLoadFlag(FALSE);
  titleImage = LoadGraph("グラフィック/タイトル.png", FALSE);
  yukkuriImage = LoadGraph("グラフィック/ゆっくり.png", FALSE);

  SetUseASyncLoadFlag(TRUE);
  RiderSprites& rider = media.rider;
  rider.sprite = std::make_shared<itemdraw>();
  rider.spriteRight = std::make_shared<itemdraw>();
  rider.spriteLeft = std::make_shared<itemdraw>();
  rider.sprite->Load("グラフィック/バイクマソ.png");
  rider.spriteRight->Load("グラフィック/バイクマソ右傾き.png");
  rider.spriteLeft->Load("グラフィック/バイクマソ左傾き.png");
  media.mushroomSprite = NewSprite("グラフィック/キノコ.png");
  media.headfootSprite = NewSprite("グラフィック/頭足人.png");
  media.cautionSprite = NewSprite("グラフィック/caution.png");
  SetUseASyncLoadFlag(FALSE);

  // The race is moved on to the title unchanged.
  return {TitleScene, std::move(shown)};
}
