/*
 * Builds 32-bit top-down DIB sections, lets a callback paint one through a memory device context,
 * and reads a bitmap's pixels back in that layout; each of these takes its header from TopDown32.
 */
#include "Dib32.h"

BITMAPINFO TopDown32(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height makes row 0 the top row, so pixel (x, y) sits at index y * width + x.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

TUniqueGdi CreateDib32(int width, int height, void*& bits) {
  bits = nullptr;
  BITMAPINFO info = TopDown32(width, height);
  TUniqueGdi bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  // A bitmap without its pixel pointer is returned as empty too, with bits reset, so callers test
  // only the bitmap.
  if (!bitmap || !bits) {
    bits = nullptr;
    return {};
  }
  return bitmap;
}

TUniqueGdi PaintedDib32(int width, int height, const std::function<void(HDC dc)>& paint) {
  void* bits = nullptr;
  TUniqueGdi bitmap = CreateDib32(width, height, bits);
  if (!bitmap) return {};
  TUniqueDc dc(CreateCompatibleDC(nullptr));
  if (!dc) return {};
  {
    // The selection lives in its own block, so it ends before the flush and before the bitmap is
    // handed out.
    TSelectedObject selected(dc.get(), bitmap.get());
    paint(dc.get());
  }
  // The pixels are read through the section's memory next: GDI must have finished drawing into it.
  GdiFlush();
  return bitmap;
}

std::vector<uint32_t> BitmapPixels(HBITMAP bitmap, int& width, int& height) {
  width = height = 0;
  BITMAP bm{};
  if (!bitmap || !GetObjectW(bitmap, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) return {};
  std::vector<uint32_t> bits(static_cast<size_t>(bm.bmWidth) * bm.bmHeight);
  BITMAPINFO info = TopDown32(bm.bmWidth, bm.bmHeight);
  TWindowDc screen(nullptr);
  int lines = GetDIBits(screen.get(), bitmap, 0, static_cast<UINT>(bm.bmHeight), bits.data(), &info, DIB_RGB_COLORS);
  // A short read gives no pixels at all rather than a partly filled vector, and width and height
  // stay 0.
  if (lines != bm.bmHeight) return {};
  width = bm.bmWidth;
  height = bm.bmHeight;
  return bits;
}
