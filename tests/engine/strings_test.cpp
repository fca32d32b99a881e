// The one Trim every room uses: which characters count as white space, and that nothing inside the
// text is touched.
#include "engine/Strings.h"

#include <gtest/gtest.h>

namespace {

TEST(Trim, RemovesAsciiWhiteSpaceAtBothEndsOnly) {
  const struct {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"\r\n 12.5 \t", "12.5"},
      {"a b", "a b"},
      {" a\tb ", "a\tb"},
      // Bytes of other encodings' spaces (UTF-8 no-break space, Latin-1 0xA0) are text, whatever the
      // process locale says.
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
      {"\xA0x", "\xA0x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(engine::Trim(c.text), c.expected) << '"' << c.text << '"';
}

}  // namespace
