#pragma once
// Loading the manager's pictures: the built-in ones from the program's resources and the optional replacements
// from its `images` folder. A replacement that is missing or cannot be read gives an empty result and no message,
// so the caller keeps the built-in picture.
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Dib32.h"
#include "Handles.h"

// A bitmap file as a DIB section; empty when the file is missing or is not a bitmap.
TUniqueGdi LoadBitmapFile(const std::wstring& path);
// An icon file at size x size pixels; empty when the file is missing or is not an icon.
TUniqueIcon LoadIconFile(const std::wstring& path, int size);
// A BITMAP resource of the program as a DIB section.
TUniqueGdi LoadBitmapResource(HINSTANCE instance, int id);

// The colour of a bitmap's bottom-left pixel: the colour its transparent parts hold.
COLORREF TransparentColour(HBITMAP bitmap);

// The two pictures of a glyph button, its transparent colour replaced by `background`.
struct TGlyphPair {
  TUniqueGdi Normal;
  TUniqueGdi Disabled;
};
// A glyph file holds the normal and the disabled picture side by side when it is at least twice as wide as high;
// otherwise it is the normal picture alone and the disabled one is drawn from it in light greys.
TGlyphPair GlyphsFromStrip(HBITMAP strip, COLORREF background);
// Built-in glyphs come as two bitmaps of their own.
TGlyphPair GlyphsFromPair(HBITMAP normal, HBITMAP disabled, COLORREF background);

// Adds a bitmap to a masked image list, its bottom-left pixel's colour as the mask. False when the list refuses it
// (a bitmap of another size, say); the list is then as it was.
bool AddTransparentBitmap(HIMAGELIST list, HBITMAP bitmap);
