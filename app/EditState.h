// A read-only single-line edit of the main window, as the core keeps it: its
// text and its background colour.
#pragma once

#include <string>

enum class TColor { InfoBk, Blue, Green, Red, Yellow };

struct TEditState {
    std::string Text;
    TColor Color = TColor::InfoBk;
};
