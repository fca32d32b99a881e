#pragma once
// Text case formats and right-to-left detection. Texts are UTF-8; case changes go through ICU with
// the given culture (a locale name such as "tr" or "en-US"; empty means ICU's default locale).
// Positions in right-to-left tests count UTF-16 units, as the bidirectional tables do. Any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace framework::core {

enum class TextCaseFormat { Raw = 0, UpperCase = 1, LowerCase = 2, SentenceCase = 3, TitleCase = 4 };

class TextUtility {
 public:
  // An unknown format throws std::out_of_range ("Unsupported TextCaseFormat", parameter "format").
  static std::string ToCase(std::string_view text, TextCaseFormat format, std::string_view culture = {});

  // "hELLO world. how ARE you." → "Hello world. How are you."
  static std::string ToSentenceCase(std::string_view text, char32_t delimiter = U'.',
                                    std::string_view culture = {});
  static std::string ToSentenceCase(std::string_view text, std::string_view culture) {
    return ToSentenceCase(text, U'.', culture);
  }
  // Lower case, then title casing, both in `culture` (empty: the default culture).
  static std::string ToTitleCase(std::string_view text, std::string_view culture = {});

  // True at the first character of bidirectional class R or AL. Malformed text (a lone surrogate,
  // invalid UTF-8) is reported through Exceptions::Throw and answers false.
  static bool IsAnyCharacterRightToLeft(std::string_view text);
  // Whether the character at UTF-16 `position` is of class R or AL (a surrogate pair counts as one
  // character). Throws std::out_of_range for a position past the end and std::invalid_argument at a
  // lone surrogate.
  static bool IsCharacterRAndAlCat(std::string_view text, std::size_t position);

  // The case format applied; right-to-left text needs no other change on this platform.
  static std::string GetNonWrappedVisualStringFromBdiString(std::string_view text, bool rightToLeft,
                                                            TextCaseFormat caseFormat,
                                                            std::string_view culture = {});
};

}  // namespace framework::core
