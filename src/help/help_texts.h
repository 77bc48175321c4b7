#pragma once

#include <QString>

namespace kelvora {

// The Help menu's texts, as shipped in the program (src/help/texts): rich text in
// the subset Qt's text engine renders, each with its own style block. A text that
// is missing from the build is an empty string.
QString user_guide_html();
QString dictionary_html();
QString about_html();

} // namespace kelvora
