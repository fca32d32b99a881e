// The one UTF-8 decoder: what every well-formed sequence reads as, and how each kind of bad byte is
// replaced (one U+FFFD per maximal ill-formed part, never swallowing the next good character).
#include "engine/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Bad is cleared once, before the loop, and must stay set once Next reports an ill-formed part: in
// "a\x80z" the good z comes after the bad byte.
std::u32string DecodeAll(std::string_view text, bool& bad) {
  std::u32string out;
  bad = false;
  // Next moves i past what it read, so the loop has no increment and relies on every call
  // consuming at least one byte.
  for (std::size_t i = 0; i < text.size();)
    out.push_back(engine::utf8::Next(text, i, &bad));
  return out;
}

TEST(Utf8, ReadsWellFormedTextAndReplacesEachIllFormedPartOnce) {
  constexpr char32_t R = engine::utf8::kReplacement;
  struct Case {
    const char* what;
    std::string bytes;
    std::u32string expected;
    bool wellFormed;
  };
  // After F4 the second byte may be at most 8F, so in F4 90 80 80 the lead and the three stray
  // continuations give four replacements. ED A0 80 gives just one, as a surrogate is taken as a
  // whole.
  const Case cases[] = {
      {"ASCII", "Fuel 5", U"Fuel 5", true},
      {"NUL is a character", std::string("a\0b", 3), std::u32string(U"a\0b", 3), true},
      {"two, three and four bytes", "é€😀", U"é€😀", true},
      {"the last code point", "\xF4\x8F\xBF\xBF", U"\U0010FFFF", true},
      {"a stray continuation byte", "a\x80z", {U'a', R, U'z'}, false},
      {"a lead byte that cannot start anything", "\xF8\x88\x80\x80", {R, R, R, R}, false},
      {"C0 and C1 would be overlong", "\xC0\xAF\xC1\xBF", {R, R, R, R}, false},
      {"an overlong three-byte slash", "\xE0\x80\xAF", {R, R, R}, false},
      {"a surrogate spelled in bytes", "x\xED\xA0\x80y", {U'x', R, U'y'}, false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}, false},
      {"a truncated sequence keeps the next character",
       "\xE2\x82"
       "A",
       {R, U'A'},
       false},
      {"a truncated sequence at the end", "ok\xF0\x9F\x98", {U'o', U'k', R}, false},
  };
  for (const Case& c : cases) {
    bool bad = false;
    EXPECT_EQ(DecodeAll(c.bytes, bad), c.expected) << c.what;
    EXPECT_EQ(bad, !c.wellFormed) << c.what;
    EXPECT_EQ(engine::utf8::IsValid(c.bytes), c.wellFormed) << c.what;
  }
}

TEST(Utf8, ASurrogateInBytesIsNamedByDecodeAndEncodingNeverWritesOne) {
  // ED B0 80 carries the bits D, 30 and 00: 0xD000 + (0x30 << 6) = 0xDC00.
  const engine::utf8::Decoded d = engine::utf8::Decode("\xED\xB0\x80", 0);
  EXPECT_EQ(d.value, 0xDC00u);
  EXPECT_EQ(d.length, 3);
  EXPECT_FALSE(d.wellFormed);

  std::string out;
  // The braces give every element the type char32_t, which the list's deduction needs. 0xD800, a
  // surrogate, comes out as U+FFFD.
  for (char32_t c : {U'A', char32_t{0xE9}, char32_t{0x20AC}, char32_t{0x1F600}, char32_t{0xD800}})
    engine::utf8::Append(out, c);
  EXPECT_EQ(out, "Aé€😀\uFFFD");
  std::u16string units;
  engine::utf8::ToUtf16(out, units);
  // U+1F600 takes two units, D83D DE00, so five characters make six units.
  EXPECT_EQ(units, u"Aé€😀\uFFFD");
}

}  // namespace
