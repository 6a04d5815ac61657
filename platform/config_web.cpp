// The settings file in a browser: the text of settings.ini kept under one name in the page's
// local storage.
#include "platform/config_file.h"
#include "platform/web_storage.h"

namespace config_file {

namespace {
constexpr const char* kName = "zorvan/settings.ini";
}

std::string Where() { return "the page's local storage (zorvan/settings.ini)"; }

std::optional<std::string> Read(std::string*) { return web_storage::Get(kName); }

bool Write(std::string_view text, std::string* why) {
  if (web_storage::Put(kName, std::string(text), false)) return true;
  *why = "the browser refused to keep it";
  return false;
}

}  // namespace config_file
