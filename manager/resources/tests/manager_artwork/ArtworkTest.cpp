// The built-in pictures, loaded from this test program's own resources (it links the manager's resource objects)
// through the calls the windows use: icons at the image lists' size, bitmaps into masked image lists, the logo as
// raw data, and the busy clip played by a real animation control.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/Pictures.h"
#include "resources/ArtworkIds.h"
#include "Handles.h"

namespace {

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

struct TRgb {
  int r, g, b;
  bool operator==(const TRgb&) const = default;
};

constexpr TRgb kKey{0xFF, 0x00, 0xFF};
constexpr TRgb kBackground{10, 200, 220};

void PrintTo(const TRgb& c, std::ostream* os) { *os << "RGB(" << c.r << ", " << c.g << ", " << c.b << ")"; }

enum class THue { Red, Green, Blue, Grey, Amber, Other };

void PrintTo(THue hue, std::ostream* os) {
  const char* names[] = {"Red", "Green", "Blue", "Grey", "Amber", "Other"};
  *os << names[static_cast<int>(hue)];
}

// The colour family of a pixel: grey when its channels are (nearly) equal, else the channel that clearly leads.
THue HueOf(TRgb c) {
  auto lead = [](int a, int b, int c2) { return a - std::max(b, c2) > 25; };
  if (std::abs(c.r - c.g) <= 12 && std::abs(c.g - c.b) <= 12 && std::abs(c.r - c.b) <= 12) return THue::Grey;
  // Orange to yellow (the 16-colour icons have only yellow).
  if (c.r >= 200 && c.g >= 110 && c.b <= 90) return THue::Amber;
  if (lead(c.r, c.g, c.b)) return THue::Red;
  if (lead(c.g, c.r, c.b)) return THue::Green;
  if (lead(c.b, c.r, c.g)) return THue::Blue;
  return THue::Other;
}

// Pixels of a 32-bit top-down DIB.
struct TPixels {
  int width = 0, height = 0;
  std::vector<uint32_t> bits;
  TRgb At(int x, int y) const {
    uint32_t v = bits[static_cast<size_t>(y) * width + x];
    return {static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)};
  }
};

TPixels ReadBitmap(HBITMAP bitmap) {
  TPixels p;
  p.bits = BitmapPixels(bitmap, p.width, p.height);
  EXPECT_FALSE(p.bits.empty()) << "the bitmap's lines could not all be read";
  return p;
}

// Draws into a width x height canvas filled with kBackground and gives the result.
TPixels Render(int width, int height, const std::function<void(HDC)>& draw) {
  BITMAPINFO info = TopDown32(width, height);
  void* bits = nullptr;
  TUniqueGdi dib(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, dib.get());
  TUniqueGdi brush(CreateSolidBrush(RGB(kBackground.r, kBackground.g, kBackground.b)));
  RECT all{0, 0, width, height};
  FillRect(dc, &all, static_cast<HBRUSH>(brush.get()));
  draw(dc);
  GdiFlush();
  TPixels p{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
  std::memcpy(p.bits.data(), bits, p.bits.size() * sizeof(uint32_t));
  SelectObject(dc, old);
  DeleteDC(dc);
  return p;
}

// The raw bytes of a resource of this program.
std::string ResourceBytes(const wchar_t* name, const wchar_t* type) {
  HRSRC info = FindResourceW(Instance(), name, type);
  if (!info) return {};
  HGLOBAL data = LoadResource(Instance(), info);
  return std::string(static_cast<const char*>(LockResource(data)), SizeofResource(Instance(), info));
}

template <typename T>
T Read(const std::string& bytes, size_t offset) {
  T value{};
  if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// The header of the image the system picks from an icon group for the given size.
BITMAPINFOHEADER PickedIconImage(int id, int size) {
  std::string group = ResourceBytes(MAKEINTRESOURCEW(id), RT_GROUP_ICON);
  if (group.empty()) return {};
  int imageId = LookupIconIdFromDirectoryEx(reinterpret_cast<BYTE*>(group.data()), TRUE, size, size, LR_DEFAULTCOLOR);
  return Read<BITMAPINFOHEADER>(ResourceBytes(MAKEINTRESOURCEW(imageId), RT_ICON), 0);
}

}  // namespace

// The ten tray icons: both image lists' sets, the state lamp's colour, the white centre of the checking lamp and
// the amber mark of a server that does not answer, so a swapped file or a lost mask shows.
TEST(Artwork, TrayIconsLoadAtTrayListSizeWithTheirStateAndDepth) {
  struct Case {
    int id;
    WORD bitsPerPixel;
    THue lamp;
    bool checking;
    bool amberMark = false;
  } cases[] = {
      {IDI_TRAY_STOPPED, 32, THue::Red, false},       {IDI_TRAY_CHECK_STOPPED, 32, THue::Red, true},
      {IDI_TRAY_RUNNING, 32, THue::Green, false},     {IDI_TRAY_CHECK_RUNNING, 32, THue::Green, true},
      {IDI_TRAY_NOT_ANSWERING, 32, THue::Green, false, true},
      {IDI_TRAY16_STOPPED, 4, THue::Red, false},      {IDI_TRAY16_CHECK_STOPPED, 4, THue::Red, true},
      {IDI_TRAY16_RUNNING, 4, THue::Green, false},    {IDI_TRAY16_CHECK_RUNNING, 4, THue::Green, true},
      {IDI_TRAY16_NOT_ANSWERING, 4, THue::Green, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The 32-bit icons hold the small-icon sizes of 96, 120, 144 and 192 DPI.
    const std::vector<int> sizes = c.bitsPerPixel == 32 ? std::vector<int>{16, 20, 24, 32} : std::vector<int>{16, 32};
    for (int size : sizes) {
      BITMAPINFOHEADER picked = PickedIconImage(c.id, size);
      EXPECT_EQ(picked.biWidth, size);
      EXPECT_EQ(picked.biBitCount, c.bitsPerPixel);
    }

    TUniqueIcon icon(static_cast<HICON>(
        LoadImageW(Instance(), MAKEINTRESOURCEW(c.id), IMAGE_ICON, kTrayIconSize, kTrayIconSize, LR_DEFAULTCOLOR)));
    ASSERT_TRUE(icon);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon.get(), &info));
    TUniqueGdi color(info.hbmColor), mask(info.hbmMask);
    BITMAP bm{};
    GetObjectW(info.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, kTrayIconSize);
    EXPECT_EQ(bm.bmHeight, kTrayIconSize);

    // The way an image list draws it: the corners outside the badge keep the background.
    TPixels p = Render(kTrayIconSize, kTrayIconSize, [&](HDC dc) {
      DrawIconEx(dc, 0, 0, icon.get(), kTrayIconSize, kTrayIconSize, 0, nullptr, DI_NORMAL);
    });
    EXPECT_EQ(p.At(15, 0), kBackground);
    EXPECT_EQ(p.At(0, 15), kBackground);
    EXPECT_EQ(HueOf(p.At(1, 7)), THue::Blue);   // the badge
    EXPECT_EQ(p.At(3, 7), (TRgb{255, 255, 255}));  // its ring
    EXPECT_EQ(HueOf(p.At(13, 11)), c.lamp);   // the lamp, beside its centre
    TRgb centre = p.At(11, 11);
    EXPECT_EQ(centre.r > 200 && centre.g > 200 && centre.b > 200, c.checking);
    EXPECT_EQ(HueOf(p.At(10, 4)) == THue::Amber, c.amberMark);
  }
}

// The balls go into a masked image list by their colour key and are drawn transparently, as the service list does.
TEST(Artwork, BallsDrawTransparentlyFromAMaskedImageList) {
  struct Case {
    int id;
    THue hue;
  } cases[] = {{IDB_BALL_NA, THue::Grey}, {IDB_BALL_STOPPED, THue::Red}, {IDB_BALL_RUNNING, THue::Green}};

  HIMAGELIST list = ImageList_Create(kBallSize, kBallSize, ILC_COLOR24 | ILC_MASK, 3, 0);
  ASSERT_NE(list, nullptr);
  for (const Case& c : cases) {
    TUniqueGdi bitmap(LoadImageW(Instance(), MAKEINTRESOURCEW(c.id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_TRUE(bitmap) << c.id;
    TPixels raw = ReadBitmap(static_cast<HBITMAP>(bitmap.get()));
    EXPECT_EQ(raw.width, kBallSize);
    EXPECT_EQ(raw.height, kBallSize);
    EXPECT_EQ(raw.At(0, kBallSize - 1), kKey) << "bottom-left pixel gives the transparent colour";
    EXPECT_GE(ImageList_AddMasked(list, static_cast<HBITMAP>(bitmap.get()), ART_TRANSPARENT_COLOR), 0);
  }
  ASSERT_EQ(ImageList_GetImageCount(list), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    TPixels p = Render(kBallSize, kBallSize, [&](HDC dc) { ImageList_Draw(list, i, dc, 0, 0, ILD_TRANSPARENT); });
    for (auto [x, y] : {std::pair{0, 0}, {15, 0}, {0, 15}, {15, 15}}) {
      EXPECT_EQ(p.At(x, y), kBackground);
    }
    EXPECT_EQ(HueOf(p.At(9, 10)), cases[i].hue);
    // No fringe of the key colour is left around the ball.
    for (uint32_t v : p.bits) {
      EXPECT_NE(v & 0xFFFFFF, 0xFF00FFu);
    }
  }
  ImageList_Destroy(list);
}

// Each button has a coloured glyph and a grey disabled one of the same shape (plus its one-pixel highlight).
TEST(Artwork, ButtonGlyphsHaveColouredAndGreyForms) {
  struct Case {
    int normal, disabled;
    THue hue;
  } cases[] = {{IDB_START, IDB_START_DISABLED, THue::Green},
               {IDB_STOP, IDB_STOP_DISABLED, THue::Red},
               {IDB_RESTART, IDB_RESTART_DISABLED, THue::Blue}};
  std::set<std::vector<bool>> shapes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.normal);
    TUniqueGdi normal(LoadImageW(Instance(), MAKEINTRESOURCEW(c.normal), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    TUniqueGdi disabled(
        LoadImageW(Instance(), MAKEINTRESOURCEW(c.disabled), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_TRUE(normal);
    ASSERT_TRUE(disabled);
    TPixels n = ReadBitmap(static_cast<HBITMAP>(normal.get()));
    TPixels d = ReadBitmap(static_cast<HBITMAP>(disabled.get()));
    ASSERT_EQ(n.width, kGlyphSize);
    ASSERT_EQ(n.height, kGlyphSize);
    ASSERT_EQ(d.width, kGlyphSize);
    ASSERT_EQ(d.height, kGlyphSize);
    EXPECT_EQ(n.At(0, kGlyphSize - 1), kKey);
    EXPECT_EQ(d.At(0, kGlyphSize - 1), kKey);

    std::vector<bool> shape;
    int hued = 0, opaque = 0;
    for (int y = 0; y < kGlyphSize; ++y) {
      for (int x = 0; x < kGlyphSize; ++x) {
        bool inside = !(n.At(x, y) == kKey);
        shape.push_back(inside);
        if (inside) {
          ++opaque;
          hued += HueOf(n.At(x, y)) == c.hue;
          EXPECT_FALSE(d.At(x, y) == kKey) << x << "," << y;
        }
        if (!(d.At(x, y) == kKey)) {
          EXPECT_EQ(HueOf(d.At(x, y)), THue::Grey) << x << "," << y;
        }
      }
    }
    EXPECT_GT(opaque, 60);
    EXPECT_GT(hued, opaque / 2);
    shapes.insert(shape);
  }
  EXPECT_EQ(shapes.size(), 3u);
}

// LOGO holds a whole 290 x 76, 24-bit, bottom-up BMP file that the About box turns into a bitmap.
TEST(Artwork, LogoIsABitmapFileOfTheAboutBoxSize) {
  std::string bytes = ResourceBytes(kLogoResource, RT_RCDATA);
  ASSERT_GT(bytes.size(), sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER));
  auto file = Read<BITMAPFILEHEADER>(bytes, 0);
  auto info = Read<BITMAPINFOHEADER>(bytes, sizeof(BITMAPFILEHEADER));
  EXPECT_EQ(file.bfType, 0x4D42);  // "BM"
  EXPECT_EQ(file.bfSize, bytes.size());
  EXPECT_EQ(info.biWidth, kLogoWidth);
  EXPECT_EQ(info.biHeight, kLogoHeight);
  EXPECT_EQ(info.biBitCount, 24);
  EXPECT_EQ(info.biCompression, static_cast<DWORD>(BI_RGB));
  const size_t stride = (kLogoWidth * 3 + 3) / 4 * 4;
  ASSERT_GE(bytes.size(), file.bfOffBits + stride * kLogoHeight);

  HDC screen = GetDC(nullptr);
  TUniqueGdi bitmap(CreateDIBitmap(screen, &info, CBM_INIT, bytes.data() + file.bfOffBits,
                                   reinterpret_cast<const BITMAPINFO*>(bytes.data() + sizeof(BITMAPFILEHEADER)),
                                   DIB_RGB_COLORS));
  ReleaseDC(nullptr, screen);
  ASSERT_TRUE(bitmap);
  TPixels p = ReadBitmap(static_cast<HBITMAP>(bitmap.get()));
  EXPECT_EQ(p.width, kLogoWidth);
  // A picture, not a flat fill: blue band, white lettering.
  std::set<uint32_t> colours(p.bits.begin(), p.bits.end());
  EXPECT_GT(colours.size(), 100u);
  int white = 0;
  for (uint32_t v : p.bits) white += (v & 0xFFFFFF) == 0xFFFFFF;
  EXPECT_GT(white, 500);
  EXPECT_EQ(HueOf(p.At(2, 2)), THue::Blue);
}

namespace {

// A window holding an animation control, the way the progress dialogs use it.
class TClipWindow {
public:
  TClipWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Proc;
    wc.hInstance = Instance();
    wc.lpszClassName = L"OtArtworkClipTest";
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    RegisterClassW(&wc);
    _window = CreateWindowExW(0, wc.lpszClassName, L"clip", WS_POPUP | WS_VISIBLE, 40, 40, 120, 120, nullptr,
                              nullptr, Instance(), this);
    _video = CreateWindowExW(0, ANIMATE_CLASSW, L"", WS_CHILD | WS_VISIBLE | ACS_TRANSPARENT, 16, 16, kMovieSize,
                             kMovieSize, _window, reinterpret_cast<HMENU>(1), Instance(), nullptr);
  }
  ~TClipWindow() {
    if (_window) DestroyWindow(_window);
  }
  HWND Video() const { return _video; }
  const std::vector<WORD>& Notifications() const { return _notifications; }

  // Serves messages for about ms milliseconds.
  static void Pump(DWORD ms) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      Sleep(5);
    }
  }

  // What the control shows now.
  TPixels Capture() const {
    UpdateWindow(_video);
    HDC source = GetDC(_video);
    TPixels p = Render(kMovieSize, kMovieSize,
                       [&](HDC dc) { BitBlt(dc, 0, 0, kMovieSize, kMovieSize, source, 0, 0, SRCCOPY); });
    ReleaseDC(_video, source);
    return p;
  }

private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
      SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    } else if (msg == WM_COMMAND && LOWORD(wParam) == 1) {
      auto* self = reinterpret_cast<TClipWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      if (self) self->_notifications.push_back(HIWORD(wParam));
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }

  HWND _window = nullptr;
  HWND _video = nullptr;
  std::vector<WORD> _notifications;
};

}  // namespace

// MOVIE: an uncompressed bottom-up 8-bit clip of 12 frames, 48 x 48, 90 ms a frame.
TEST(Artwork, MovieHeadersDescribeTheBusyClip) {
  std::string avi = ResourceBytes(kMovieResource, L"AVI");
  ASSERT_GT(avi.size(), 200u);
  EXPECT_EQ(avi.substr(0, 4), "RIFF");
  EXPECT_EQ(Read<DWORD>(avi, 4) + 8, avi.size());
  EXPECT_EQ(avi.substr(8, 4), "AVI ");
  size_t avih = avi.find("avih");
  ASSERT_NE(avih, std::string::npos);
  EXPECT_EQ(Read<DWORD>(avi, avih + 8), 90000u);       // microseconds a frame
  EXPECT_EQ(Read<DWORD>(avi, avih + 8 + 16), 12u);     // frames
  EXPECT_EQ(Read<DWORD>(avi, avih + 8 + 32), 48u);     // width
  EXPECT_EQ(Read<DWORD>(avi, avih + 8 + 36), 48u);     // height
  size_t strf = avi.find("strf");
  ASSERT_NE(strf, std::string::npos);
  auto format = Read<BITMAPINFOHEADER>(avi, strf + 8);
  EXPECT_EQ(format.biHeight, 48);  // positive: bottom-up, which the animation control needs
  EXPECT_EQ(format.biBitCount, 8);
  EXPECT_EQ(format.biCompression, static_cast<DWORD>(BI_RGB));
  size_t frames = 0;
  for (size_t at = avi.find("00db"); at != std::string::npos; at = avi.find("00db", at + 4)) ++frames;
  EXPECT_EQ(frames, 12u * 2);  // each frame's chunk and its index entry
}

TEST(Artwork, MoviePlaysInAnAnimationControl) {
  INITCOMMONCONTROLSEX init{sizeof init, ICC_ANIMATE_CLASS};
  ASSERT_TRUE(InitCommonControlsEx(&init));
  TClipWindow window;
  ASSERT_NE(window.Video(), nullptr);
  ASSERT_TRUE(Animate_OpenEx(window.Video(), Instance(), kMovieResource));

  // Single frames: the dots' bright head moves from frame to frame and comes back after twelve.
  auto frame = [&](int n) {
    EXPECT_TRUE(Animate_Seek(window.Video(), n)) << n;
    TClipWindow::Pump(30);
    return window.Capture();
  };
  TPixels first = frame(0), third = frame(3), last = frame(11);
  EXPECT_NE(first.bits, third.bits);
  EXPECT_NE(first.bits, last.bits);
  EXPECT_EQ(frame(0).bits, first.bits);
  EXPECT_FALSE(Animate_Seek(window.Video(), 12)) << "the clip has frames 0 to 11";
  std::set<uint32_t> colours(first.bits.begin(), first.bits.end());
  EXPECT_GT(colours.size(), 10u);

  // Looping play runs on its own: the picture keeps changing while messages are served.
  ASSERT_TRUE(Animate_Play(window.Video(), 0, -1, -1));
  std::set<std::vector<uint32_t>> seen;
  for (int i = 0; i < 12; ++i) {
    TClipWindow::Pump(50);
    seen.insert(window.Capture().bits);
  }
  EXPECT_GE(seen.size(), 4u);
  EXPECT_TRUE(Animate_Stop(window.Video()));
  TClipWindow::Pump(20);
  EXPECT_EQ(window.Notifications(), (std::vector<WORD>{ACN_START, ACN_STOP}));
  Animate_Close(window.Video());
}
