#pragma once
// How big texts come out in the game's fonts, worked out on the CPU from
// the same font files the window draws with, so headless runs and tests see
// where a text's letters land without a window.
#include <string>

#include "platform/media/UIModule.h"

namespace cv {

// The font file the texts are drawn with (regular or bold): the game's own
// copy in its data folder, else the system's; empty when there is none
// (the built-in font stands in).
std::string FindFontFile(bool bold);

// The size of a text's lines at fontPixels, wrapped at wrapWidth pixels.
Vec2 MeasureText(const std::string& text, float fontPixels, bool bold, float wrapWidth);

// Where a text of that size sits in its rectangle by its alignment; it
// sticks out of the rectangle when it doesn't fit.
UIRect PlaceText(const UIRect& rect, Text::Alignment alignment, Vec2 size);

// Where a text draw item's letters land on screen.
UIRect TextInkRect(const UIDrawItem& item);

}  // namespace cv
