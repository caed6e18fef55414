// Text and numbers for SVG and HTML output (internal to the plots library).
#pragma once

#include <string>
#include <string_view>

namespace freqan::plots::markup {

// Appends `text` escaped for XML/HTML character data and attribute values.
// Deck text is bytes: valid UTF-8 is kept, any other byte is taken as
// Latin-1, and control characters (which XML 1.0 forbids) become U+FFFD, so
// the document is always well-formed UTF-8.  Trailing blanks are kept.
void escape(std::string& out, std::string_view text);
std::string escaped(std::string_view text);

// A relative file name as a URL path: everything but unreserved characters
// and '/' percent-encoded, so "run 1#a.json" links to that file.
std::string url_path(std::string_view name);

// `v` with exactly `decimals` decimals; never "-0.00" and never NaN text
// (a non-finite value gives "n/a").
std::string fixed(double v, int decimals);
void append_fixed(std::string& out, double v, int decimals);

// The shortest text that reads back as the same float.
std::string shortest(float v);

// Estimated advance width in pixels of `text` in the sans-serif face at
// `size` px, generous for the wide faces (DejaVu Sans, Verdana) so that boxes
// built from it do not overlap when rendered.
double text_width(std::string_view text, double size);

// `text` without trailing blanks.
std::string_view trim_right(std::string_view text);

}  // namespace freqan::plots::markup
