// The settings file in a browser: the text of settings.ini kept under one name in the page's
// local storage, which writes a value whole or not at all.
#include <emscripten.h>

#include <cstdlib>

#include "platform/config_file.h"

namespace {

EM_JS(char*, StoredSettings, (), {
  try {
    const text = window.localStorage.getItem('zorvan/settings.ini');
    return text === null ? 0 : stringToNewUTF8(text);
  } catch (e) {
    return 0;
  }
});

EM_JS(int, StoreSettings, (const char* text), {
  try {
    window.localStorage.setItem('zorvan/settings.ini', UTF8ToString(text));
    return 1;
  } catch (e) {
    return 0;
  }
});

}  // namespace

namespace config_file {

std::string Where() { return "the page's local storage (zorvan/settings.ini)"; }

std::optional<std::string> Read(std::string*) {
  char* text = StoredSettings();
  if (text == nullptr) return std::nullopt;
  std::string copy(text);
  std::free(text);
  return copy;
}

bool Write(std::string_view text, std::string* why) {
  if (StoreSettings(std::string(text).c_str()) == 1) return true;
  *why = "the browser refused to keep it";
  return false;
}

}  // namespace config_file
