/*
 * Turns bitmaps into glyph and image-list pictures by reading their pixels into a plain 32-bit
 * array, changing them there and writing a new DIB section back. ReadPixels and MakeBitmap are the
 * two ends of that path, and FillTransparent and Greyed work on the array between them. Both take
 * the key colour from the bottom-left pixel, as TransparentColour does for image lists. A bitmap
 * that cannot be read or made gives an empty result, which the public functions pass on as an
 * empty handle or false.
 */
#include "app/Pictures.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A bitmap's pixels as 32-bit top-down 0x00RRGGBB values.
struct TPixels {
  int Width = 0;
  int Height = 0;
  std::vector<uint32_t> Bits;
  // Row-major and top-down, so y = Height - 1 is the bottom row and At(0, Height - 1) is the key
  // pixel.
  uint32_t& At(int x, int y) { return Bits[static_cast<size_t>(y) * Width + x]; }
};

// The part of a bitmap starting at column `left`, `width` pixels wide; empty pixels when it cannot be read.
TPixels ReadPixels(HBITMAP bitmap, int left = 0, int width = -1) {
  TPixels whole;
  whole.Bits = BitmapPixels(bitmap, whole.Width, whole.Height);
  if (whole.Bits.empty()) return {};
  // A negative width takes everything right of `left`: for a 32x16 strip, ReadPixels(strip, 16)
  // takes columns 16 to 31.
  if (width < 0) width = whole.Width - left;
  // The whole bitmap is returned as read, with no row-by-row copy.
  if (left == 0 && width == whole.Width) return whole;
  TPixels part{width, whole.Height, std::vector<uint32_t>(static_cast<size_t>(width) * whole.Height)};
  for (int y = 0; y < whole.Height; ++y)
    for (int x = 0; x < width; ++x) part.At(x, y) = whole.At(left + x, y);
  return part;
}

// A new 32-bit section of the array's size holding its pixels; empty when the array is empty or
// the section cannot be made.
TUniqueGdi MakeBitmap(const TPixels& pixels) {
  if (pixels.Bits.empty()) return {};
  void* bits = nullptr;
  TUniqueGdi bitmap = CreateDib32(pixels.Width, pixels.Height, bits);
  if (!bitmap) return {};
  memcpy(bits, pixels.Bits.data(), pixels.Bits.size() * sizeof(uint32_t));
  GdiFlush();
  return bitmap;
}

// Moves a COLORREF's channels into the 0x00RRGGBB order of TPixels: RGB(0x12, 0x34, 0x56) becomes
// 0x123456.
uint32_t ToPixel(COLORREF colour) {
  return (static_cast<uint32_t>(GetRValue(colour)) << 16) | (static_cast<uint32_t>(GetGValue(colour)) << 8) |
         GetBValue(colour);
}

// Replaces the key colour (the bottom-left pixel's) with the background.
void FillTransparent(TPixels& pixels, COLORREF background) {
  if (pixels.Bits.empty()) return;
  // The top byte is masked off, so only the colour is compared.
  uint32_t key = pixels.At(0, pixels.Height - 1) & 0xFFFFFF;
  for (uint32_t& pixel : pixels.Bits)
    if ((pixel & 0xFFFFFF) == key) pixel = ToPixel(background);
}

// A disabled look: every picture pixel a light grey of its brightness; the key colour stays.
TPixels Greyed(TPixels pixels) {
  if (pixels.Bits.empty()) return pixels;
  uint32_t key = pixels.At(0, pixels.Height - 1) & 0xFFFFFF;
  for (uint32_t& pixel : pixels.Bits) {
    // The key colour is skipped so that FillTransparent still finds it in the greyed picture
    // afterwards.
    if ((pixel & 0xFFFFFF) == key) continue;
    uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    // The weights add up to 100, so the sum is at most 25500 and /200 gives at most 127: black
    // becomes grey 128 and white becomes 255.
    uint32_t grey = 128 + (r * 30 + g * 59 + b * 11) / 200;
    pixel = (grey << 16) | (grey << 8) | grey;
  }
  return pixels;
}

}  // namespace

TUniqueGdi LoadBitmapFile(const std::wstring& path) {
  // Size 0, 0 loads the file at its own size; as a DIB section, BitmapPixels can read it.
  return TUniqueGdi(LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
}

TUniqueIcon LoadIconFile(const std::wstring& path, int size) {
  return TUniqueIcon(static_cast<HICON>(LoadImageW(nullptr, path.c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE)));
}

TUniqueGdi LoadBitmapResource(HINSTANCE instance, int id) {
  return TUniqueGdi(LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

COLORREF TransparentColour(HBITMAP bitmap) {
  TPixels pixels = ReadPixels(bitmap);
  if (pixels.Bits.empty()) return CLR_NONE;
  // Turned back into COLORREF order for ImageList_AddMasked.
  uint32_t pixel = pixels.At(0, pixels.Height - 1);
  return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

TGlyphPair GlyphsFromStrip(HBITMAP strip, COLORREF background) {
  BITMAP bm{};
  if (!strip || !GetObjectW(strip, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) return {};
  // A 32x16 strip gives two 16-wide halves; a 20x16 one is a single picture, and its disabled look
  // is greyed.
  bool two = bm.bmWidth >= 2 * bm.bmHeight;
  int width = two ? bm.bmWidth / 2 : bm.bmWidth;
  TPixels normal = ReadPixels(strip, 0, width);
  // Each half takes its key from its own bottom-left pixel when FillTransparent runs.
  TPixels disabled = two ? ReadPixels(strip, width, width) : Greyed(normal);
  FillTransparent(normal, background);
  FillTransparent(disabled, background);
  TGlyphPair glyphs{MakeBitmap(normal), MakeBitmap(disabled)};
  // When either picture is missing, the whole pair is empty, so a caller never gets half a pair.
  if (!glyphs.Normal || !glyphs.Disabled) return {};
  return glyphs;
}

TGlyphPair GlyphsFromPair(HBITMAP normal, HBITMAP disabled, COLORREF background) {
  TPixels normalPixels = ReadPixels(normal), disabledPixels = ReadPixels(disabled);
  FillTransparent(normalPixels, background);
  FillTransparent(disabledPixels, background);
  // Unlike GlyphsFromStrip, one picture may be empty while the other is not.
  return {MakeBitmap(normalPixels), MakeBitmap(disabledPixels)};
}

bool AddTransparentBitmap(HIMAGELIST list, HBITMAP bitmap) {
  BITMAP bm{};
  int width = 0, height = 0;
  if (!list || !bitmap || !GetObjectW(bitmap, sizeof bm, &bm) || !ImageList_GetIconSize(list, &width, &height))
    return false;
  // The size must match exactly; otherwise ImageList_AddMasked would cut a wider bitmap into
  // several images.
  if (bm.bmWidth != width || bm.bmHeight != height) return false;
  COLORREF key = TransparentColour(bitmap);
  if (key == CLR_NONE) return false;
  return ImageList_AddMasked(list, bitmap, key) >= 0;
}
