#pragma once
// Numbers in text read and written for a machine (CSS, URLs, JSON, headers, files, paths, SVG and
// style text), with '.' as the point whatever the process locale. GTK sets the C library's locale
// from the desktop, so strtod, sscanf and printf read and write a comma under a German desktop.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tk {

struct NumberRead {
  double value = 0;
  std::size_t used = 0;  // characters taken from the start of the text, leading white space included
};

// The number at the start of `text` as strtod reads it in the C locale: leading white space, an
// optional sign, digits with an optional fraction and exponent, or inf, infinity and nan. A value
// too large reads as an infinity and one too small as zero. Hexadecimal is not read.
std::optional<NumberRead> readNumberPrefix(std::string_view text);

// The whole text as one number (leading white space allowed); anything after it refuses it.
std::optional<double> readNumber(std::string_view text);

// `decimals` digits after the point, rounded as printf rounds ("0.500", "14.0").
std::string fixedNumber(double value, int decimals);

}  // namespace tk
