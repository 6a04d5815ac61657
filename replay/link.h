// A replay as text that fits in a web address: base64url (RFC 4648) without padding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace replay {

std::string LinkText(std::string_view bytes);
// The bytes back, or none when the text is not base64url. A page's address is taken too:
// what follows its "#run=".
std::optional<std::string> LinkBytes(std::string_view text);

}  // namespace replay
