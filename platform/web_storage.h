// The page's local storage, for what the game keeps there in a browser (the settings, the
// key): each value is written whole or not at all.
#pragma once

#include <optional>
#include <string>

namespace web_storage {

// The value kept under `name`; none when there is none or the browser keeps nothing.
std::optional<std::string> Get(const char* name);
// Keeps `value` under `name` (only where nothing is kept yet when `onlyNew`); false when the
// browser refused, or `onlyNew` and a value was there.
bool Put(const char* name, const std::string& value, bool onlyNew);

}  // namespace web_storage
