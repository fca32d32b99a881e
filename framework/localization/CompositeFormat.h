#pragma once
// Composite formatting of translations: "Level {0}", "{0,5}", "{0,-5}|", "{0:D3}", "{1:N2}",
// "{0:P0}", "{0:X4}", with "{{" and "}}" for literal braces. A format item is
//
//   { index [ , alignment ] [ : format ] }      (blanks allowed after the index and the alignment)
//
// - index: the parameter's position, a decimal number below the number of parameters;
// - alignment: the width in characters; positive pads on the left (right-aligned), negative on the
//   right; at most kMaxAlignment either way;
// - format: one of the standard numeric formats, its letter in either case and an optional
//   precision of at most two digits:
//     D  whole number, zero-padded to the precision            {0:D3}  5 -> "005"
//     N  grouped, precision fraction digits (default 2)         {0:N1}  1234.56 -> "1,234.6"
//     F  not grouped, precision fraction digits (default 2)     {0:F0}  2.5 -> "3"
//     P  times 100 with the culture's percent sign (default 2)  {0:P0}  0.25 -> "25%"
//     X  hexadecimal, zero-padded to the precision; x for lower case letters
//   Numbers are written in `culture` (a BCP 47 name such as "de-DE"; "root" or "" for the invariant
//   culture) with Latin digits, rounding halves away from zero.
//
// Parameters are texts. A parameter that is not a number in the invariant form ("12", "-0.5") is
// written as it is, whatever its format, as a text argument would be; D and X refuse a number with
// a fraction. Everything else that is wrong — a lone brace, "{}", an index past the parameters, an
// unknown format (C, E, G, "0.00", …), a precision or alignment out of range — throws FormatError,
// which the label and the lookups turn into the unformatted text and a log line.
//
// The plain "{0}" path writes straight into `out` (cleared first, its storage kept), so a counter
// formatted every frame allocates nothing once `out` has grown. Any thread.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace framework::localization {

class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kMaxAlignment = 1000;

class ILocalizationService;
// The culture texts are formatted in: the active language's, else the invariant culture.
std::string_view ActiveCulture(const ILocalizationService* service);

void FormatComposite(std::string_view pattern, const std::vector<std::string>& values, std::string& out,
                     std::string_view culture = {});

}  // namespace framework::localization
