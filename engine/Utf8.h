#pragma once
// The one UTF-8 decoder of the program: whatever measures a text, draws it, stores it or hashes it
// reads its bytes the same way, so a bad byte cannot be one thing to the label that measured it and
// another to the renderer that draws it.
//
// Well-formed means RFC 3629: no overlong forms, no surrogates (U+D800–U+DFFF), nothing above
// U+10FFFF. Anything else reads as U+FFFD, one for each maximal ill-formed part (the practice
// Unicode recommends, and what ICU and browsers do), so "\xE2\x82" then "A" is U+FFFD then "A".
//
//   for (std::size_t i = 0; i < text.size();) { char32_t c = engine::utf8::Next(text, i); ... }
//
// Any thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  // The code point; for bytes that spell a surrogate (as some tools write an unpaired one) the
  // surrogate's value, else U+FFFD when not well-formed.
  char32_t value = 0;
  std::uint8_t length = 1;  // bytes read, at least 1
  bool wellFormed = true;
};

// The sequence starting at byte `i` (< text.size()).
Decoded Decode(std::string_view text, std::size_t i);

// Decodes the character at `i` and moves past it; not well-formed bytes read as U+FFFD and set
// `*bad` when given.
inline char32_t Next(std::string_view text, std::size_t& i, bool* bad = nullptr) {
  const auto byte = static_cast<unsigned char>(text[i]);
  if (byte < 0x80) {
    ++i;
    return byte;
  }
  const Decoded d = Decode(text, i);
  i += d.length;
  if (d.wellFormed) return d.value;
  if (bad) *bad = true;
  return kReplacement;
}

bool IsValid(std::string_view text);

// Appends the UTF-8 of `c` (U+FFFD for a surrogate or a value above U+10FFFF).
void Append(std::string& out, char32_t c);

// The UTF-16 units of the text, read as above.
void ToUtf16(std::string_view text, std::u16string& out);

}  // namespace engine::utf8
