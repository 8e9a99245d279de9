// The rule for phoneme labels, wherever they come from.
#include <string>

#include "orovox/orovox.h"

namespace Orovox {
namespace {

// Length of the UTF-8 sequence starting at `s[i]`, 0 when it is not one
// (overlong forms, surrogates and code points past U+10FFFF included).
size_t Utf8Length(const std::string& s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t n;
  unsigned lowest, min, max;
  if (c >= 0xC2 && c <= 0xDF) n = 2, lowest = 0x80, min = 0x80, max = 0xBF;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, lowest = 0x80, min = c == 0xE0 ? 0xA0 : 0x80, max = c == 0xED ? 0x9F : 0xBF;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, lowest = 0x80, min = c == 0xF0 ? 0x90 : 0x80, max = c == 0xF4 ? 0x8F : 0xBF;
  else return 0;
  if (i + n > s.size()) return 0;
  if (byte(i + 1) < min || byte(i + 1) > max) return 0;
  for (size_t k = 2; k < n; ++k)
    if (byte(i + k) < lowest || byte(i + k) > 0xBF) return 0;
  return n;
}

}  // namespace

std::string PhonemeNameProblem(const std::string& name) {
  if (name.empty() || name.size() > 32) return "must be 1 to 32 characters";
  for (size_t i = 0; i < name.size();) {
    const size_t n = Utf8Length(name, i);
    if (n == 0) return "is not valid UTF-8";
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (n == 1 && (c <= ' ' || c == ',' || c == '"' || c == '\\' || c == 0x7f))
      return "may not contain spaces, commas, quotes or control characters";
    i += n;
  }
  return "";
}

}  // namespace Orovox
