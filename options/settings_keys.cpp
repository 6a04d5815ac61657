/*
 * Connects the options to settings.ini. DeclareSettings registers every name with a default and a
 * validator, LoadSettings copies the read values into the bindings and options, and KeepSettings
 * writes back only the values that differ. The order of calls is DeclareSettings, then
 * settings::Load, then LoadSettings before the window opens.
 */
#include "options/settings_keys.h"

#include <cstdio>
#include <string>

#include "options/bindings.h"
#include "options/options.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace options {
namespace {

// The three tables are indexed by Action, so a key name, its pad name and its text line up.
constexpr const char* kKeyNames[kActions] = {"key.left", "key.right", "key.boost"};
constexpr const char* kPadNames[kActions] = {"pad.left", "pad.right", "pad.boost"};
constexpr const char* kActionText[kActions] = {"steer left", "steer right", "boost"};

// Validators for the declared lines: a value is accepted only when it names a key or pad input
// that BindKey or BindPad would take.
bool BindableKeyName(std::string_view name) { return KeyBindable(KeyByName(name)); }
bool BindablePadName(std::string_view name) { return PadBindable(PadByName(name)); }

// Every name's line as the file should hold it now.
void DeclareAll() {
  for (int a = 0; a < kActions; ++a) {
    const Action action = static_cast<Action>(a);
    // The defaults come from the current bindings, which DeclareSettings has just reset, so they
    // are the default keys and pad inputs.
    settings::Declare({kKeyNames[a], std::string(KeyName(BoundKey(action))),
                       std::string("the key to ") + kActionText[a] + " (A, LEFT, SPACE, ...)",
                       BindableKeyName});
    settings::Declare({kPadNames[a], std::string(PadName(BoundPad(action))),
                       std::string("the pad button to ") + kActionText[a] +
                           " (a is south, b east, x west, y north; dpleft, leftshoulder, ...)",
                       BindablePadName});
  }
  settings::Declare({"volume.music", "10", "the music's volume, 0 (silent) to 10",
                     settings::Integer(0, kMaxVolume)});
  settings::Declare({"volume.effects", "10", "the sounds' volume, 0 (silent) to 10",
                     settings::Integer(0, kMaxVolume)});
  settings::Declare({"fullscreen", "yes", "start in full screen (yes) or in a window (no)",
                     settings::OneOf({"yes", "no"})});
}

}  // namespace

void DeclareSettings() {
  ResetBindings();
  DeclareAll();
}

void LoadSettings() {
  // Bound in turn, each swap keeps the three distinct; a file naming one key twice ends with
  // the later line's action holding it and the other keeping a key of its own.
  for (int a = 0; a < kActions; ++a) {
    // BindKey refuses a name no bindable key has, and that action keeps the binding it already
    // had; the same holds for BindPad.
    BindKey(static_cast<Action>(a), KeyByName(settings::Get(kKeyNames[a])));
    BindPad(static_cast<Action>(a), PadByName(settings::Get(kPadNames[a])));
  }
  SetMusicVolume(static_cast<int>(settings::GetInteger("volume.music")));
  SetEffectsVolume(static_cast<int>(settings::GetInteger("volume.effects")));
  // Any value other than "no" means full screen.
  SetStartFullScreen(settings::Get("fullscreen") != "no");
  if (!StartFullScreen()) ChangeWindowMode(TRUE);
}

void KeepSettings() {
  std::string why;
  bool kept = true;
  // A value the settings already hold is skipped. When several writes fail, only the first reason
  // is kept, and the remaining values are still tried.
  auto set = [&](const char* name, std::string_view value) {
    if (settings::Get(name) == value) return;
    std::string failure;
    if (!settings::Set(name, value, &failure) && kept) {
      kept = false;
      why = failure;
    }
  };
  for (int a = 0; a < kActions; ++a) {
    set(kKeyNames[a], KeyName(BoundKey(static_cast<Action>(a))));
    set(kPadNames[a], PadName(BoundPad(static_cast<Action>(a))));
  }
  set("volume.music", std::to_string(MusicVolume()));
  set("volume.effects", std::to_string(EffectsVolume()));
  set("fullscreen", StartFullScreen() ? "yes" : "no");
  if (!kept)
    std::fprintf(stderr, "zorvan: the options hold until the game ends but could not be kept in %s: %s\n",
                 settings::Where().c_str(), why.c_str());
}

}  // namespace options
