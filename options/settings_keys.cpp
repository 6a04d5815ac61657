#include "options/settings_keys.h"

namespace options {

void LoadSettings() {}
void KeepSettings() {}

}  // namespace options
