/*
 * Looks keys up both ways by a linear scan of one table expanded from ZORVAN_KEYS; with duplicate
 * codes or names, the first entry wins.
 */
#include "platform/keys.h"

#include "platform/key_table.h"

namespace {

struct Named {
  int code;
  const char* name;
};

#define ZORVAN_NAMED(code, name, scancode) {code, name},
constexpr Named kNamed[] = {ZORVAN_KEYS(ZORVAN_NAMED)};
#undef ZORVAN_NAMED

}  // namespace

std::string_view KeyName(int keyCode) {
  for (const Named& k : kNamed)
    if (k.code == keyCode) return k.name;
  return {};
}

int KeyByName(std::string_view name) {
  for (const Named& k : kNamed)
    if (name == k.name) return k.code;
  return 0;
}
