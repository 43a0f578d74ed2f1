// A read-only single-line edit of the main window, as the core keeps it: its
// text, its background colour and its tooltip (what a failed validation
// failed on; empty: none).
#pragma once

#include <string>

namespace r2p {

enum class TColor { InfoBk, Blue, Green, Red, Yellow };

struct TEditState {
    std::string Text;
    TColor Color = TColor::InfoBk;
    std::string Hint = {};
};

} // namespace r2p
