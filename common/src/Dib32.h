#pragma once
// 32-bit top-down device-independent bitmaps, the form both programs draw their pictures in: made, painted
// through a memory device context, and read back.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "Handles.h"

// The header of a 32-bit top-down DIB of the given size, whose pixels are 0x00RRGGBB values.
BITMAPINFO TopDown32(int width, int height);

// A DIB section of that layout; `bits` receives its pixels, row by row from the top. Empty, with `bits` null,
// when the system cannot make it.
TUniqueGdi CreateDib32(int width, int height, void*& bits);

// A DIB section of that layout, cleared to zero, with what `paint` draws on it through a memory device context
// (the bitmap selected into it while `paint` runs); empty when the system cannot make it.
TUniqueGdi PaintedDib32(int width, int height, const std::function<void(HDC dc)>& paint);

// A bitmap's pixels in that layout, row by row from the top; empty when the bitmap cannot be read.
std::vector<uint32_t> BitmapPixels(HBITMAP bitmap, int& width, int& height);
