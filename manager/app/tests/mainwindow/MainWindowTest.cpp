// The main window and the About box, created in this process under Xvfb: the fields a showing fills, hiding to
// the tray and coming back, the tray menu, the picture files of an `images` folder, the start page command and the
// About box. Each window is made from the manager's own resources, which this test program carries.
#include <gtest/gtest.h>

#include <ws2tcpip.h>
#include <oleacc.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Application.h"
#include "ProductVersion.h"
#include "TestSupport.h"
#include "TextEncoding.h"
#include "WindowsVersion.h"
#include "app/AboutForm.h"
#include "app/AppDataModule.h"
#include "app/MainForm.h"
#include "app/ServerDetailsForm.h"
#include "connector/Keystore.h"
#include "model/CertificateNotice.h"
#include "app/Pictures.h"
#include "localisation/Language.h"
#include "localisation/ResourceStrings.h"
#include "resources/ArtworkIds.h"

namespace {

// Passing nullptr to GetModuleHandleW gives the module of the running executable, so every
// resource the forms load below comes from this test program itself.
HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

// A demo installation's manager folder in a temporary folder: "<temp>\manager\", with images and the server's
// configuration where the manager looks for them.
class TInstallation {
public:
  // The trailing backslash is kept, so the form is handed a folder path that already ends in a
  // separator.
  std::wstring ManagerFolder() const { return _dir / L"manager\\"; }
  // The installation folder, without a backslash at the end.
  const std::wstring& Root() const { return _dir.Path(); }
  // server.xml lies beside the manager folder, under tomcat\conf of the same root, not inside
  // ManagerFolder().
  void WriteServerXml(const std::string& xml) const { WriteBytes(_dir / L"tomcat\\conf\\server.xml", xml); }
  // `name` is relative to manager\images, the folder the form searches for replacement pictures.
  void WriteImage(const std::wstring& name, const std::string& bytes) const {
    WriteBytes(_dir / (L"manager\\images\\" + name), bytes);
  }

private:
  // Every path of this installation, its root included, is built from this one folder with the /
  // operator.
  TTempDir _dir;
};

// A main window with its data module, without the background threads.
struct TWindow {
  // The form's constructor reads the global AppDataModule, so the global must point at Data before
  // the form is made. It is reset to nullptr straight after, so no later code reaches a data
  // module that dies with this TWindow.
  explicit TWindow(const TInstallation& installation) : Data(Instance()) {
    AppDataModule = &Data;
    Form = std::make_unique<TMainForm>(Instance(), TMainFormOptions{false, installation.ManagerFolder()});
    AppDataModule = nullptr;
  }
  // Declared before Form, so Data is constructed first and destroyed after the form that used it.
  TAppDataModule Data;
  std::unique_ptr<TMainForm> Form;
};

// SetUpTestSuite runs once before the first test of the suite, so the application and the built-in
// strings are shared by every MainWindow test.
class MainWindow : public testing::Test {
protected:
  static void SetUpTestSuite() {
    Application().Initialize();
    LoadBuiltInStrings();
  }
};

// `size` goes in as the buffer's length in characters and comes back as the length written. A
// failed call gives an empty name, which the host field would then have to equal.
std::wstring NetBiosName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = static_cast<DWORD>(std::size(name));
  return GetComputerNameExW(ComputerNameNetBIOS, name, &size) ? name : L"";
}

// The memo's lines must be IPv4 addresses other than the loopback address.
void ExpectAddressList(const std::wstring& memo) {
  EXPECT_NE(memo, L"<Unknown>");
  for (const std::wstring& line : SplitLines(memo)) {
    IN_ADDR address{};
    EXPECT_EQ(InetPtonW(AF_INET, line.c_str(), &address), 1) << WideToUtf8(line);
    EXPECT_NE(line, L"127.0.0.1");
  }
}

// ---- pictures

using TColour = uint32_t;  // 0xRRGGBB
// kKey is the colour that KeyedBmp and the glyph strip put in a corner, where the pictures are
// expected to come out transparent.
constexpr TColour kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kKey = 0xFF00FF;

// COLORREF keeps red in its low byte (0x00BBGGRR), so the channels are moved into 0xRRGGBB to
// match TPixels values. For example, RGB(0x12, 0x34, 0x56) becomes 0x123456.
TColour ToColour(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// A 24-bit bottom-up BMP file; pixel(x, y) counts y from the top.
std::string Bmp24(int width, int height, const std::function<TColour(int, int)>& pixel) {
  // BMP rows are padded to a multiple of 4 bytes. Width 1 needs 3 bytes, and (3 + 3) & ~3 gives 4.
  // Width 20 needs 60 bytes, already a multiple of 4.
  int stride = (width * 3 + 3) & ~3;
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER info{};
  // The two signature bytes 'B' and 'M', read as a little-endian WORD.
  file.bfType = 0x4D42;
  // A 24-bit BMP has no colour table, so the pixel rows follow the two headers directly.
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(stride * height);
  info.biSize = sizeof info;
  info.biWidth = width;
  // A positive height makes the rows bottom-up, which is why the loop below writes the last row
  // first.
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
  bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
  // Row height - 1, the bottom one, is written first. That keeps `pixel(x, y)` counting y from the
  // top, as the callers expect.
  for (int y = height - 1; y >= 0; --y) {
    std::string row(static_cast<size_t>(stride), '\0');
    for (int x = 0; x < width; ++x) {
      TColour c = pixel(x, y);
      // Pixels are stored blue, green, red, the reverse of the 0xRRGGBB order of TColour.
      row[x * 3] = static_cast<char>(c & 0xFF);
      row[x * 3 + 1] = static_cast<char>((c >> 8) & 0xFF);
      row[x * 3 + 2] = static_cast<char>((c >> 16) & 0xFF);
    }
    bytes += row;
  }
  return bytes;
}

// A picture of one colour whose bottom-left pixel holds the key colour.
std::string KeyedBmp(int width, int height, TColour colour) {
  // With y counted from the top, x == 0 and y == height - 1 is the bottom-left pixel. The ball
  // checks later read that corner as transparent.
  return Bmp24(width, height, [=](int x, int y) { return x == 0 && y == height - 1 ? kKey : colour; });
}

// A 16 x 16 icon file of one opaque colour, 32-bit.
std::string Ico32(TColour colour) {
  const int size = 16;
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = size;
  // An icon image stores a colour part and a mask part, so its header gives twice the real height:
  // 32 for a 16-pixel icon.
  info.biHeight = size * 2;
  info.biPlanes = 1;
  info.biBitCount = 32;
  std::string image(reinterpret_cast<const char*>(&info), sizeof info);
  // Each pixel is written as blue, green, red and an alpha of 0xFF. One colour fills the image, so
  // the row order does not matter.
  for (int i = 0; i < size * size; ++i) {
    image += static_cast<char>(colour & 0xFF);
    image += static_cast<char>((colour >> 8) & 0xFF);
    image += static_cast<char>((colour >> 16) & 0xFF);
    image += static_cast<char>(0xFF);
  }
  image.append(static_cast<size_t>(size) * 4, '\0');  // the AND mask: 16 rows of 4 bytes, all opaque
  const unsigned char header[] = {0, 0, 1, 0, 1, 0, size, size, 0, 0, 1, 0, 32, 0};
  std::string bytes(reinterpret_cast<const char*>(header), sizeof header);
  auto dword = [&](uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
  // The directory entry ends with the image's byte count and its offset from the file's start.
  dword(static_cast<uint32_t>(image.size()));
  // The image begins after the 6-byte directory header and the single 16-byte entry, at offset 22.
  dword(6 + 16);
  return bytes + image;
}

// The text starts with the BMP signature bytes but is far shorter than the headers, so it has to
// fail when decoded as a picture, not because of its name.
const std::string kBroken = "BM this is not a picture";

// Bits holds Width values per row, row after row. At drops the top byte so results compare
// directly with TColour constants. The defaulted == compares sizes and every full 32-bit value.
struct TPixels {
  int Width = 0, Height = 0;
  std::vector<uint32_t> Bits;
  TColour At(int x, int y) const { return Bits[static_cast<size_t>(y) * Width + x] & 0xFFFFFF; }
  bool operator==(const TPixels&) const = default;
};

// The pixels are copied into the returned vector, so the result outlives the bitmap it was read
// from.
TPixels ReadBitmap(HBITMAP bitmap) {
  TPixels p;
  p.Bits = BitmapPixels(bitmap, p.Width, p.Height);
  return p;
}

// Image `index` of a list drawn transparently on a grey background.
TPixels Render(HIMAGELIST list, int index) {
  int width = 0, height = 0;
  ImageList_GetIconSize(list, &width, &height);
  BITMAPINFO info = TopDown32(width, height);
  void* bits = nullptr;
  // TUniqueGdi frees the DIB section when Render returns, after its pixels have been copied out.
  TUniqueGdi bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap.get());
  RECT all{0, 0, width, height};
  TUniqueGdi grey(CreateSolidBrush(RGB(0x80, 0x80, 0x80)));
  FillRect(dc, &all, static_cast<HBRUSH>(grey.get()));
  // ILD_TRANSPARENT draws through the list's mask, so masked pixels keep the grey fill.
  ImageList_Draw(list, index, dc, 0, 0, ILD_TRANSPARENT);
  // GDI may batch drawing calls. Flushing makes the DIB's memory hold the finished picture before
  // it is read.
  GdiFlush();
  // The previous bitmap is selected back before the DC is deleted, so the DIB is no longer
  // selected into any DC when it is read and freed.
  SelectObject(dc, old);
  DeleteDC(dc);
  return ReadBitmap(static_cast<HBITMAP>(bitmap.get()));
}

// An icon drawn on a grey background.
TPixels RenderIcon(HICON icon) {
  const int size = 16;
  BITMAPINFO info = TopDown32(size, size);
  void* bits = nullptr;
  TUniqueGdi bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap.get());
  RECT all{0, 0, size, size};
  TUniqueGdi grey(CreateSolidBrush(RGB(0x80, 0x80, 0x80)));
  FillRect(dc, &all, static_cast<HBRUSH>(grey.get()));
  DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
  GdiFlush();
  SelectObject(dc, old);
  DeleteDC(dc);
  return ReadBitmap(static_cast<HBITMAP>(bitmap.get()));
}

const char kHttpOnly[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Server port="8005" shutdown="SHUTDOWN">
  <Service name="Catalina">
    <Connector port="8081" protocol="HTTP/1.1" connectionTimeout="20000" redirectPort="8443" />
    <Connector protocol="AJP/1.3" address="127.0.0.1" port="8009" redirectPort="8443" />
  </Service>
</Server>
)";

// With a connector marked scheme="https" on 8443, the expected start page is https on 8443, even
// though a plain HTTP connector is listed first.
const char kWithHttps[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Server port="8005" shutdown="SHUTDOWN">
  <Service name="Catalina">
    <Connector port="8081" protocol="HTTP/1.1" connectionTimeout="20000" redirectPort="8443" />
    <Connector port="8443" maxThreads="150" scheme="https" secure="true" SSLEnabled="true" clientAuth="false" />
  </Service>
</Server>
)";

}  // namespace

// SendMessageW is synchronous, so each check right after a message sees the state that message
// left.
TEST_F(MainWindow, ShowingFillsHostAndAddressesAndClosingOrMinimisingHidesToTheTray) {
  TInstallation installation;
  TWindow window(installation);
  TMainForm& form = *window.Form;
  EXPECT_EQ(form.EditHost.Caption(), L"<Unknown>") << "until the first showing";
  EXPECT_EQ(form.MemoIPAddresses.Caption(), L"<Unknown>");
  EXPECT_TRUE(form.TrayIcon.Visible()) << "the tray icon shows from creation";

  form.Show();
  ASSERT_TRUE(form.Visible());
  EXPECT_EQ(form.EditHost.Caption(), NetBiosName());
  ExpectAddressList(form.MemoIPAddresses.Caption());

  // The close box only hides the window.
  form.EditHost.SetCaption(L"stale");
  // Both fields are overwritten so that, after the tray brings the window back, equal values prove
  // they were filled again rather than left from the first showing.
  form.MemoIPAddresses.SetCaption(L"stale");
  // SC_CLOSE is the close box's system command. The window must stay alive (IsWindow) and only be
  // hidden.
  SendMessageW(form.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(form.Visible());
  EXPECT_TRUE(IsWindow(form.Handle()));
  EXPECT_TRUE(form.TrayIcon.Visible());

  // A double click on the tray icon brings it back with fresh fields.
  SendMessageW(form.Handle(), TTrayIcon::kCallbackMessage, 1, WM_LBUTTONDBLCLK);
  EXPECT_TRUE(form.Visible());
  EXPECT_EQ(form.EditHost.Caption(), NetBiosName());
  ExpectAddressList(form.MemoIPAddresses.Caption());

  // Minimising hides without leaving an icon; restoring shows it again.
  SendMessageW(form.Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_FALSE(form.Visible());
  // IsIconic is false, so the window was hidden instead of being left minimised on the taskbar.
  EXPECT_FALSE(IsIconic(form.Handle()));
  SendMessageW(form.Handle(), WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_TRUE(form.Visible());
  EXPECT_FALSE(IsIconic(form.Handle()));
}

// The title lies on the blue band in grey; the notice of a missing service is red on the dialog's face.
TEST_F(MainWindow, TitleAndMissingServiceNoticeHaveTheirColours) {
  TInstallation installation;
  TWindow window(installation);
  TMainForm& form = *window.Form;
  // The system face colour is read at run time, so the expectation follows the current colour
  // scheme.
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  EXPECT_EQ(StaticLookOf(form.Handle(), form.TntLabel4.Handle()),
            (TStaticLook{RGB(192, 192, 192), RGB(31, 83, 146), RGB(31, 83, 146)}));
  EXPECT_EQ(StaticLookOf(form.Handle(), form.LabelNoService.Handle()), (TStaticLook{RGB(255, 0, 0), face, face}));
}

TEST_F(MainWindow, TrayMenuInItsOrderWithOpenAsTheDefault) {
  TInstallation installation;
  TWindow window(installation);
  TMainForm& form = *window.Form;
  // The expected captions below are the translated texts, so the form's strings must be applied
  // first.
  ResourceStrings().TranslateForm(form);

  struct TItem {
    std::wstring caption;  // empty for a separator
    bool enabled;
  };
  // The restricted mode of a manager that is not elevated shows Admin Mode and disables the backup.
  bool elevated = form.ApplicationElevated;
  std::vector<TItem> expected = {
      {L"Open Server Manager", true}, {L"Start Page", true},          {L"", true},
      {L"Start Ostrel Server", false}, {L"Stop Ostrel Server", false}, {L"Restart Ostrel Server", false},
      {L"Settings...", true},
  };
  if (!elevated) expected.push_back({L"Admin Mode", true});
  // Open Logs Folder takes its state when the menu opens.
  expected.insert(expected.end(), {{L"Backup Data", elevated}, {L"Open Logs Folder", true},
                                   {L"Server Details...", true}, {L"About", true},
                                   {L"", true}, {L"Exit", true}});

  // The menu is built on demand. TUniqueMenu owns the returned handle.
  TUniqueMenu menu = form.PopupMenu.Build();
  ASSERT_EQ(GetMenuItemCount(menu.get()), static_cast<int>(expected.size()));
  for (UINT i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    wchar_t caption[128] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    // The type tells separators apart, the state carries the disabled and default flags, and the
    // string returns the caption into the 128-character buffer.
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
    info.dwTypeData = caption;
    info.cch = static_cast<UINT>(std::size(caption));
    // TRUE addresses the item by position, matching `i`.
    ASSERT_TRUE(GetMenuItemInfoW(menu.get(), i, TRUE, &info));
    EXPECT_EQ((info.fType & MFT_SEPARATOR) != 0, expected[i].caption.empty());
    if (!expected[i].caption.empty()) {
      EXPECT_EQ(caption, expected[i].caption);
      EXPECT_EQ((info.fState & MFS_DISABLED) == 0, expected[i].enabled);
    }
    EXPECT_EQ((info.fState & MFS_DEFAULT) != 0, i == 0) << "only Open is the (bold) default";
  }
  // With fByPos TRUE the default is reported as a position, and position 0 is Open.
  EXPECT_EQ(GetMenuDefaultItem(menu.get(), TRUE, 0), 0u);
}

// Builds use 5.1 and later for the full-colour list, while 4.0 and 5.0 get the 16-colour list; the
// boundary lies between 5.0 and 5.1. A window is made for each case because the list is chosen
// when the window is created.
TEST_F(MainWindow, TrayImageListFollowsTheVersionCheck) {
  struct Case {
    DWORD major, minor;
    bool fullColour;
  } cases[] = {{5, 1, true}, {5, 2, true}, {6, 0, true}, {6, 1, true}, {10, 0, true}, {4, 0, false}, {5, 0, false}};
  TInstallation installation;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
    SetWindowsVersionForTesting(c.major, c.minor);
    TWindow window(installation);
    EXPECT_EQ(window.Form->TrayIcon.Images(),
              c.fullColour ? window.Data.ImageTrayIcons() : window.Data.ImageTrayIcons16());
    EXPECT_EQ(window.Form->TrayIcon.ImageIndex(), 0) << "stopped until the first poll";
  }
  // Only EXPECT checks run inside the loop, so this line is always reached. It returns the real
  // version so later tests do not see a faked one.
  InitWindowsVersion();
}

TEST_F(MainWindow, PictureFilesReplaceBuiltInImagesAndBrokenOnesAreSkipped) {
  // `plain` provides the reference windows whose pictures are all built in.
  TInstallation plain;  // no images folder: every picture is built in
  TInstallation installation;
  // A glyph strip: the normal picture on the left, the disabled one on the right.
  installation.WriteImage(L"start.bmp", Bmp24(48, 24, [](int x, int y) {
                            if (y == 23 && (x == 0 || x == 24)) return kKey;
                            return x < 24 ? kRed : kBlue;
                          }));
  // A broken file must be skipped, leaving the stop button with its built-in glyph.
  installation.WriteImage(L"stop.bmp", kBroken);
  installation.WriteImage(L"run_ball.bmp", KeyedBmp(16, 16, kGreen));
  installation.WriteImage(L"na_ball.bmp", kBroken);
  // A valid picture of the wrong size is rejected too, because the ball list holds 16 x 16 images.
  installation.WriteImage(L"stop_ball.bmp", KeyedBmp(20, 20, kGreen));  // not the list's size
  // stopped.ico goes to the full-colour tray list and stopped4.ico to the 16-colour one, each as
  // image 0. The broken and empty files leave the other images built in.
  installation.WriteImage(L"stopped.ico", Ico32(kBlue));
  installation.WriteImage(L"stopped4.ico", Ico32(kRed));
  installation.WriteImage(L"running4.ico", kBroken);
  installation.WriteImage(L"check_running.ico", "");

  TWindow builtIn(plain);
  TWindow window(installation);
  TMainForm& form = *window.Form;
  // The system face colour is converted to 0xRRGGBB, so it can be compared with pixels that were
  // key-coloured in the file.
  const TColour face = ToColour(GetSysColor(COLOR_BTNFACE));

  // Glyphs: start from the strip, with the key colour on the button face; stop and restart built in.
  TPixels start = ReadBitmap(form.StartButton.Glyph());
  TPixels startDisabled = ReadBitmap(form.StartButton.DisabledGlyph());
  // The normal glyph is the left half of the 48-pixel strip.
  ASSERT_EQ(start.Width, 24);
  EXPECT_EQ(start.At(12, 12), kRed);
  // The key pixel comes out as the button face colour, not as magenta.
  EXPECT_EQ(start.At(0, 23), face);
  EXPECT_EQ(startDisabled.At(12, 12), kBlue);
  EXPECT_EQ(ReadBitmap(form.StopButton.Glyph()), ReadBitmap(builtIn.Form->StopButton.Glyph()));
  EXPECT_EQ(ReadBitmap(form.RestartButton.DisabledGlyph()), ReadBitmap(builtIn.Form->RestartButton.DisabledGlyph()));
  // The button shows the picture of its state.
  form.StartButton.SetEnabled(true);
  EXPECT_EQ(SendMessageW(form.StartButton.Handle(), BM_GETIMAGE, IMAGE_BITMAP, 0),
            reinterpret_cast<LRESULT>(form.StartButton.Glyph()));
  form.StartButton.SetEnabled(false);
  EXPECT_EQ(SendMessageW(form.StartButton.Handle(), BM_GETIMAGE, IMAGE_BITMAP, 0),
            reinterpret_cast<LRESULT>(form.StartButton.DisabledGlyph()));

  // Balls: only the running ball is replaced, transparent where the file holds its key colour.
  HIMAGELIST balls = form.ImageBalls.Handle();
  // The ball list keeps its three images even though two of the three files were rejected.
  ASSERT_EQ(ImageList_GetImageCount(balls), 3);
  TPixels running = Render(balls, 2);
  EXPECT_EQ(running.At(8, 8), kGreen);
  // The file's bottom-left key pixel is now transparent and shows Render's grey.
  EXPECT_EQ(running.At(0, 15), 0x808080u) << "transparent corner";
  EXPECT_EQ(Render(balls, 0), Render(builtIn.Form->ImageBalls.Handle(), 0));
  EXPECT_EQ(Render(balls, 1), Render(builtIn.Form->ImageBalls.Handle(), 1));

  // The tray shows the replaced picture of its list from the start, before the first poll.
  ASSERT_NE(form.TrayIcon.Icon(), nullptr);
  // The tray starts on image 0 of whichever list the version check chose. That image is blue from
  // stopped.ico in the full-colour list, and red from stopped4.ico in the other.
  EXPECT_EQ(RenderIcon(form.TrayIcon.Icon()).At(8, 8),
            form.TrayIcon.Images() == window.Data.ImageTrayIcons() ? kBlue : kRed);

  // Tray icons of both lists.
  struct Case {
    HIMAGELIST list, reference;
    int index;
    // Zero marks an image that must equal the built-in reference, so black cannot serve as a
    // replacement colour here.
    TColour replacedBy;  // 0: built in
  } cases[] = {
      {window.Data.ImageTrayIcons(), builtIn.Data.ImageTrayIcons(), 0, kBlue},
      {window.Data.ImageTrayIcons(), builtIn.Data.ImageTrayIcons(), 3, 0},
      {window.Data.ImageTrayIcons16(), builtIn.Data.ImageTrayIcons16(), 0, kRed},
      {window.Data.ImageTrayIcons16(), builtIn.Data.ImageTrayIcons16(), 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // Each tray list keeps five images whether or not its files were replaced, broken or empty.
    ASSERT_EQ(ImageList_GetImageCount(c.list), 5);
    if (c.replacedBy)
      EXPECT_EQ(Render(c.list, c.index).At(8, 8), c.replacedBy);
    else
      EXPECT_EQ(Render(c.list, c.index), Render(c.reference, c.index));
  }
}

TEST_F(MainWindow, ServiceRowsAre24PixelsHighWithTheBallOfTheirState) {
  TInstallation installation;
  // Balls of plain colours: not available red, stopped blue, running green.
  installation.WriteImage(L"na_ball.bmp", KeyedBmp(16, 16, kRed));
  installation.WriteImage(L"stop_ball.bmp", KeyedBmp(16, 16, kBlue));
  installation.WriteImage(L"run_ball.bmp", KeyedBmp(16, 16, kGreen));
  TWindow window(installation);
  TMainForm& form = *window.Form;
  ResourceStrings().TranslateForm(form);
  HWND list = form.ListServices.Handle();
  // LB_GETITEMHEIGHT reports the row height in pixels.
  EXPECT_EQ(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0), 24);
  EXPECT_EQ(form.ListServices.ItemIndex(), 0) << "the server's row is selected at creation";

  // A row drawn into a bitmap of its own through the window's draw handler.
  auto drawRow = [&](UINT row, bool selected) {
    const int width = 161, height = 24;
    BITMAPINFO info = TopDown32(width, height);
    void* bits = nullptr;
    TUniqueGdi bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap.get());
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_LISTBOX;
    item.CtlID = IDC_MAIN_LIST_SERVICES;
    item.itemID = row;
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = selected ? ODS_SELECTED : 0;
    item.hwndItem = list;
    item.hDC = dc;
    item.rcItem = {0, 0, width, height};
    SendMessageW(form.Handle(), WM_DRAWITEM, IDC_MAIN_LIST_SERVICES, reinterpret_cast<LPARAM>(&item));
    GdiFlush();
    SelectObject(dc, old);
    DeleteDC(dc);
    return ReadBitmap(static_cast<HBITMAP>(bitmap.get()));
  };
  // Returns true if any pixel in columns [from, to) of any row differs from the background.
  auto hasTextBetween = [](const TPixels& row, int from, int to, TColour background) {
    for (int y = 0; y < row.Height; ++y)
      for (int x = from; x < to; ++x)
        if (row.At(x, y) != background) return true;
    return false;
  };

  // `balls` holds ServiceBalls for rows 0 and 1. A value of -1 draws the red ball, 0 the blue one
  // and 1 the green one. For example, {{-1, 1}, 0, kRed} draws row 0 with value -1.
  struct Case {
    int balls[2];
    UINT row;
    TColour ball;
  } cases[] = {
      {{-1, -1}, 0, kRed}, {{1, 0}, 0, kGreen}, {{1, 0}, 1, kBlue}, {{0, 1}, 1, kGreen}, {{-1, 1}, 0, kRed},
  };
  // Both colours come from the system, so the background check follows the current scheme for
  // unselected and selected rows.
  const TColour windowColour = ToColour(GetSysColor(COLOR_WINDOW)), highlight = ToColour(GetSysColor(COLOR_HIGHLIGHT));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << ", balls " << c.balls[0] << " " << c.balls[1]);
    form.Model().ServiceBalls[0] = c.balls[0];
    form.Model().ServiceBalls[1] = c.balls[1];
    for (bool selected : {false, true}) {
      TPixels row = drawRow(c.row, selected);
      TColour background = selected ? highlight : windowColour;
      // The ball: 16 pixels from 4 pixels in, centred in the 24 pixels; its key-coloured corner shows the row.
      EXPECT_EQ(row.At(12, 12), c.ball);
      EXPECT_EQ(row.At(4, 19), background);
      EXPECT_EQ(row.At(3, 12), background);
      EXPECT_EQ(row.At(20, 12), background);
      // The text starts 9 pixels after the ball.
      EXPECT_FALSE(hasTextBetween(row, 20, 25, background));
      EXPECT_TRUE(hasTextBetween(row, 25, 161, background));
    }
  }
}

// Each case gets its own installation, because the connector list it reads differs.
TEST_F(MainWindow, StartPageOpensTheAddressOfTheConnectors) {
  struct Case {
    const char* serverXml;
    std::wstring address;
  } cases[] = {
      {kHttpOnly, L"http://127.0.0.1:8081/server"},
      {kWithHttps, L"https://127.0.0.1:8443/server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.address));
    TInstallation installation;
    installation.WriteServerXml(c.serverXml);
    TWindow window(installation);
    TMainForm& form = *window.Form;
    std::vector<std::pair<HWND, std::wstring>> opened;
    // ShellOpen is replaced by a recorder. Nothing is launched, and the owner window and address
    // of every call are kept.
    form.ShellOpen = [&](HWND owner, const std::wstring& address) { opened.emplace_back(owner, address); };
    form.StartPageMI.Click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, form.Handle());
    EXPECT_EQ(opened[0].second, c.address);
  }
}

TEST_F(MainWindow, OpenLogsFolderIsEnabledOnlyForAFolderAndOpensItsFullPath) {
  enum class TLogs { Missing, File, Folder };
  struct Case {
    const char* name;
    TLogs logs;
  } cases[] = {{"missing", TLogs::Missing}, {"a file", TLogs::File}, {"a folder", TLogs::Folder}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TInstallation installation;
    // The logs folder lies under the installation root, beside the manager folder.
    const std::wstring logs = installation.Root() + L"\\tomcat\\logs";
    // In the file case, a file takes the folder's name, so the path exists but is not a folder.
    if (c.logs == TLogs::File) WriteBytes(logs, "not a folder");
    // In the folder case, the folder exists because a log file is written into it.
    if (c.logs == TLogs::Folder) WriteBytes(logs + L"\\catalina.log", "");
    TWindow window(installation);
    TMainForm& form = *window.Form;
    std::vector<std::pair<HWND, std::wstring>> opened;
    form.ShellOpen = [&](HWND owner, const std::wstring& path) { opened.emplace_back(owner, path); };

    // This sets the enabled state of the logs command the way opening the tray menu does.
    form.PopupMenuPopup();
    const bool available = c.logs == TLogs::Folder;
    EXPECT_EQ(form.OpenLogsAction.Enabled(), available);
    EXPECT_EQ(form.OpenLogsMI.Enabled(), available);
    // The command checks again: a folder that went away since the menu opened is not opened.
    form.OpenLogsAction.Execute();
    if (!available) {
      EXPECT_TRUE(opened.empty());
      continue;
    }
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, form.Handle());
    EXPECT_EQ(opened[0].second, logs) << "the full path, without the manager folder's \"..\"";
    // Gone after the menu opened: nothing is opened.
    ASSERT_TRUE(DeleteFileW((logs + L"\\catalina.log").c_str()));
    ASSERT_TRUE(RemoveDirectoryW(logs.c_str()));
    form.OpenLogsAction.Execute();
    // The count stays at one, so the second Execute opened nothing.
    EXPECT_EQ(opened.size(), 1u);
  }
}

TEST_F(MainWindow, AboutBoxIsOneInstanceShowingTheVersion) {
  TInstallation installation;
  TWindow window(installation);
  TMainForm& form = *window.Form;
  // Counts the live forms whose class name is TAboutForm. Each comparison adds 1 or 0.
  auto aboutBoxes = [] {
    int count = 0;
    for (TForm* f : Application().Forms()) count += f->ClassName() == L"TAboutForm";
    return count;
  };
  EXPECT_EQ(aboutBoxes(), 0) << "made on first use only";

  form.AboutMI.Click();
  TAboutForm* about = form.AboutForm();
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(about->Visible());
  // The box is owned by the main window.
  EXPECT_EQ(GetWindow(about->Handle(), GW_OWNER), form.Handle());
  EXPECT_EQ(about->Caption(), L"About");
  EXPECT_EQ(about->TntLabel1.Caption(), L"Ostrel Server Manager");
  EXPECT_EQ(about->OkButton.Caption(), L"OK");
  // Placing L"" next to the macro's narrow literal makes the joined literal wide, so it compares
  // with the caption's wide string.
  EXPECT_EQ(about->LabelVersionNum.Caption(), L"" OT_VERSION_TEXT);
  // STM_GETIMAGE returns the bitmap the picture control currently holds.
  auto logo = reinterpret_cast<HBITMAP>(SendMessageW(about->Image1.Handle(), STM_GETIMAGE, IMAGE_BITMAP, 0));
  TPixels picture = ReadBitmap(logo);
  EXPECT_EQ(picture.Width, 290);
  EXPECT_EQ(picture.Height, 76);
  RECT client{};
  GetClientRect(about->Handle(), &client);
  EXPECT_EQ(client.right, 284);
  EXPECT_EQ(client.bottom, 162);
  for (const TControl* control : std::initializer_list<const TControl*>{&about->OkButton, &about->TntLabel3}) {
    RECT area{};
    GetWindowRect(control->Handle(), &area);
    // MapWindowPoints with nullptr as the source converts the screen rectangle to client
    // coordinates of the box. The RECT is passed as its two corner POINTs.
    MapWindowPoints(nullptr, about->Handle(), reinterpret_cast<POINT*>(&area), 2);
    EXPECT_TRUE(area.left >= 0 && area.top >= 0 && area.right <= 284 && area.bottom <= 162)
        << WideToUtf8(control->Name()) << " lies inside the box";
  }

  // Chosen again while it shows: the same box, focused.
  SetForegroundWindow(form.Handle());
  form.AboutAction.Execute();
  EXPECT_EQ(form.AboutForm(), about);
  EXPECT_EQ(aboutBoxes(), 1);
  EXPECT_EQ(GetForegroundWindow(), about->Handle());

  // OK closes it; the next choice shows the same box again.
  about->OkButton.Click();
  EXPECT_FALSE(about->Visible());
  HWND handle = about->Handle();
  form.AboutAction.Execute();
  EXPECT_EQ(form.AboutForm(), about);
  EXPECT_EQ(about->Handle(), handle);
  EXPECT_TRUE(about->Visible());
  EXPECT_EQ(aboutBoxes(), 1);
}

// This uses no fixture, because only the version resources of the files on disk are read.
TEST(Programs, BothProgramsCarryTheProductVersion) {
  for (const wchar_t* program : {L"OtManager.exe", L"Updater.exe"}) {
    SCOPED_TRACE(WideToUtf8(program));
    EXPECT_EQ(FileVersionText(TestBinPath(program)), L"" OT_VERSION_TEXT);
  }
  // A program that does not exist must give an empty version text, not an error value.
  EXPECT_EQ(FileVersionText(TestBinPath(L"no such program.exe")), L"");
}

TEST_F(MainWindow, CaptionCarriesTheProgramsIconLargeAndSmall) {
  TInstallation installation;
  TWindow window(installation);
  // Shared icons: loading the same resource at the same size gives the handle the window holds.
  auto programIcon = [](int width, int height) {
    // LR_SHARED returns the same handle for the same resource at the same size. Equal handles
    // therefore prove the window holds the program's icon at the system's large and small sizes.
    return reinterpret_cast<LRESULT>(
        LoadImageW(Instance(), MAKEINTRESOURCEW(IDI_OTMANAGER), IMAGE_ICON, width, height, LR_SHARED));
  };
  LRESULT big = SendMessageW(window.Form->Handle(), WM_GETICON, ICON_BIG, 0);
  LRESULT small = SendMessageW(window.Form->Handle(), WM_GETICON, ICON_SMALL, 0);
  ASSERT_NE(big, 0);
  ASSERT_NE(small, 0);
  EXPECT_EQ(big, programIcon(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)));
  EXPECT_EQ(small, programIcon(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON)));
}

namespace {

// The name a screen reader reads for a window, through Active Accessibility (oleacc.dll, loaded here so the test
// needs no import library of it).
std::wstring AccessibleName(HWND window) {
  // The interface identifier passed to AccessibleObjectFromWindow to ask for an IAccessible
  // pointer.
  static const GUID kIAccessible = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
  using TAccessibleObjectFromWindow = HRESULT(WINAPI*)(HWND, DWORD, REFIID, void**);
  // The library is loaded once, on the first call, and stays loaded for the rest of the process.
  static HMODULE oleacc = LoadLibraryW(L"oleacc.dll");
  // The procedure address is cast through void* before becoming the function pointer type.
  auto fromWindow = reinterpret_cast<TAccessibleObjectFromWindow>(
      reinterpret_cast<void*>(GetProcAddress(oleacc, "AccessibleObjectFromWindow")));
  // A missing function or object yields a marker text, so the name comparison fails with a
  // readable value.
  if (!fromWindow) return L"(no oleacc)";
  IAccessible* accessible = nullptr;
  if (FAILED(fromWindow(window, static_cast<DWORD>(OBJID_CLIENT), kIAccessible, reinterpret_cast<void**>(&accessible))))
    return L"(no accessible object)";
  // A VT_I4 holding CHILDID_SELF asks for the name of the object itself, not of one of its
  // children.
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  std::wstring text;
  if (SUCCEEDED(accessible->get_accName(self, &name)) && name) text.assign(name, SysStringLen(name));
  // SysFreeString accepts a null BSTR, so this runs whether or not get_accName gave a name.
  SysFreeString(name);
  accessible->Release();
  return text;
}

}  // namespace

// The picture buttons are named for what they do to the selected service; the other controls by their texts.
TEST_F(MainWindow, ScreenReadersReadWhatEachControlDoesToWhichService) {
  // The accessibility calls need COM on this thread. Every check in between is an EXPECT, so
  // CoUninitialize is always reached.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  TInstallation installation;
  TWindow window(installation);
  TMainForm& form = *window.Form;
  ResourceStrings().TranslateForm(form);
  struct TCase {
    int row;
    HWND control;
    std::wstring name;
  } cases[] = {
      {0, form.StartButton.Handle(), L"Start Ostrel Server"},
      {0, form.StopButton.Handle(), L"Stop Ostrel Server"},
      {0, form.RestartButton.Handle(), L"Restart Ostrel Server"},
      {1, form.StartButton.Handle(), L"Start PostgreSQL Server"},
      {1, form.RestartButton.Handle(), L"Restart PostgreSQL Server"},
      {1, form.BackupButton.Handle(), L"Backup Data"},
      {1, form.SettingsButton.Handle(), L"Settings"},
  };
  for (const TCase& c : cases) {
    // Selecting a row and refreshing the status renames the picture buttons for that row's
    // service. Row 0 is the server and row 1 is the database.
    form.ListServices.SetItemIndex(c.row);
    form.RefreshServiceStatus();
    EXPECT_EQ(AccessibleName(c.control), c.name) << c.row;
  }
  CoUninitialize();
}

// ---- Server Details

namespace {

// The 64-bit count of 100-ns units is split into its low and high DWORDs. For example, 0x100000002
// gives low 2 and high 1.
FILETIME FileTimeOf(ULONGLONG units) { return {static_cast<DWORD>(units), static_cast<DWORD>(units >> 32)}; }

// A running server's health as the status monitor leaves it, with `samples` samples 5 s apart, the last now.
void FillHealth(TManagerModel& model, DWORD processId, bool unreadable, int samples) {
  TServerHealthView view;
  view.Answering = TAnswering::Answering;
  view.Port = 8081;
  view.ProcessId = processId;
  view.ProcessUnreadable = unreadable;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  view.HasProcessStart = true;
  // A FILETIME counts 10,000,000 units per second, so 3723 seconds ago is shown as the uptime
  // 01:02:03.
  view.ProcessStart = FileTimeOf(FileTimeUnits(now) - 3723ull * 10000000ull);  // 1 h 2 min 3 s ago
  view.HasLastAnswer = true;
  view.LastAnswer = now;
  view.LastLatencyMs = 12;
  model.Health.SetView(view);
  const ULONGLONG tick = GetTickCount64();
  // Samples are added oldest first, ending at the current tick. 720 samples 5000 ms apart cover
  // one hour.
  for (int i = samples - 1; i >= 0; --i) {
    TProcessSample sample;
    sample.Tick = tick - static_cast<ULONGLONG>(i) * 5000;
    // Memory runs from 200 to 249 MB and the processor share from 0 to 0.19, so the plots have
    // varying values to draw.
    sample.PrivateBytes = (200ull + static_cast<ULONGLONG>(i % 50)) * 1024 * 1024;
    sample.ProcessorShare = (i % 20) / 100.0;
    model.Health.AddSample(sample);
  }
  // Entry 0 is the server's row, which the details window reports on.
  model.ServiceStates[0] = SERVICE_RUNNING;
}

// Pixels of the highlight colour a plot of the samples draws into a 400 x 100 bitmap.
int HighlightPixels(const std::deque<TProcessSample>& samples, TPlotKind kind) {
  TUniqueDc dc(CreateCompatibleDC(nullptr));
  BITMAPINFO info{};
  // A negative height makes the 400 x 100 DIB top-down.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 400, -100, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  TUniqueGdi bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  HGDIOBJ old = SelectObject(dc.get(), bitmap.get());
  DrawSamplePlot(dc.get(), RECT{0, 0, 400, 100}, samples, kind, nullptr);
  GdiFlush();
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  // A 32-bit BI_RGB pixel, read as a uint32, holds 0x00RRGGBB, so the highlight colour is
  // converted to that form before counting.
  const uint32_t wanted = (GetRValue(highlight) << 16) | (GetGValue(highlight) << 8) | GetBValue(highlight);
  int count = 0;
  for (int i = 0; i < 400 * 100; ++i) count += (static_cast<uint32_t*>(bits)[i] & 0xFFFFFF) == wanted;
  // The DIB is deselected before TUniqueDc deletes the DC and TUniqueGdi frees the bitmap.
  SelectObject(dc.get(), old);
  return count;
}

}  // namespace

TEST_F(MainWindow, ServerDetailsTextsForEveryState) {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const ULONGLONG units = FileTimeUnits(now);
  TServerHealthView running;
  running.ProcessId = 4242;
  running.HasProcessStart = true;
  // A start 2 days and 3723 seconds ago is expected to read "2 d 01:02:03".
  running.ProcessStart = FileTimeOf(units - (2 * 86400ull + 3723ull) * 10000000ull);
  TServerHealthView setBack = running;
  // A start time 600 s after now is expected to read 00:00:00 rather than a negative uptime.
  setBack.ProcessStart = FileTimeOf(units + 600ull * 10000000ull);  // the clock was set back since it started
  TServerHealthView restricted = running;
  // An unreadable process keeps its id but has no start time, so the uptime shows "-" and the
  // texts' flag is set.
  restricted.ProcessUnreadable = true;
  restricted.HasProcessStart = false;
  struct Case {
    const char* what;
    int state;
    TServerHealthView health;
    TServerDetailsTexts texts;
  } cases[] = {
      {"stopped", SERVICE_STOPPED, running, {L"not running", L"-", L"-", false}},
      {"running, no answer yet", SERVICE_RUNNING, running, {L"4242", L"2 d 01:02:03", L"no answer yet", false}},
      {"a start after now", SERVICE_RUNNING, setBack, {L"4242", L"00:00:00", L"no answer yet", false}},
      {"restricted", SERVICE_RUNNING, restricted, {L"4242", L"-", L"no answer yet", true}},
      {"running without a process id", SERVICE_RUNNING, TServerHealthView{}, {L"not running", L"-", L"-", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecideServerDetails(c.state, c.health, now), c.texts);
  }
  TServerHealthView answered = running;
  answered.HasLastAnswer = true;
  answered.LastAnswer = now;
  answered.LastLatencyMs = 37;
  const std::wstring answer = DecideServerDetails(SERVICE_RUNNING, answered, now).LastAnswer;
  // The time of day before the latency depends on the locale, so only the ", 37 ms" tail is
  // compared exactly.
  EXPECT_TRUE(answer.ends_with(L", 37 ms")) << WideToUtf8(answer);
  EXPECT_GT(answer.size(), std::wstring(L", 37 ms").size()) << "with the time of day";
}

TEST_F(MainWindow, ServerDetailsPlotScalesAndValues) {
  auto samples = [](std::initializer_list<std::pair<ULONGLONG, double>> values) {
    std::deque<TProcessSample> list;
    ULONGLONG tick = 1000;
    // The first sample's tick is 6000, and each later one is 5000 ms after the one before.
    for (auto [bytes, share] : values) list.push_back({tick += 5000, bytes, share});
    return list;
  };
  constexpr ULONGLONG kMb = 1024 * 1024;
  // With no samples the scale top is 1.0. Otherwise the largest value is rounded up to a step. 300
  // MB gives 500, and a maximum of 1500 MB gives 2000.
  EXPECT_EQ(PlotScaleTop({}, TPlotKind::Memory), 1.0);
  EXPECT_EQ(PlotScaleTop(samples({{300 * kMb, 0}}), TPlotKind::Memory), 500.0);
  EXPECT_EQ(PlotScaleTop(samples({{100 * kMb, 0}, {1500 * kMb, 0}}), TPlotKind::Memory), 2000.0);
  // Processor shares are fractions, while the scale tops are percentages: 0.003 gives 10, 0.42
  // gives 50 and 1.0 gives 100.
  EXPECT_EQ(PlotScaleTop(samples({{0, 0.003}}), TPlotKind::Processor), 10.0);
  EXPECT_EQ(PlotScaleTop(samples({{0, 0.42}}), TPlotKind::Processor), 50.0);
  EXPECT_EQ(PlotScaleTop(samples({{0, 1.0}}), TPlotKind::Processor), 100.0);
  EXPECT_EQ(PlotValueText(512, TPlotKind::Memory), L"512.0 MB");
  EXPECT_EQ(PlotValueText(12.5, TPlotKind::Processor), L"12.5 %");
  EXPECT_EQ(UptimeText(59), L"00:00:59");
  // 86400 + 3600 + 61 seconds is one day, one hour, one minute and one second.
  EXPECT_EQ(UptimeText(86400 + 3600 + 61), L"1 d 01:01:01");

  // A line is drawn for samples, none without.
  EXPECT_EQ(HighlightPixels({}, TPlotKind::Memory), 0);
  EXPECT_GT(HighlightPixels(samples({{100 * kMb, 0.1}, {300 * kMb, 0.5}, {200 * kMb, 0.2}}), TPlotKind::Memory), 20);
  EXPECT_GT(HighlightPixels(samples({{100 * kMb, 0.1}, {300 * kMb, 0.5}}), TPlotKind::Processor), 20);
}

TEST_F(MainWindow, ServerDetailsOpenFromTheServersRowWithTheHourAlreadyPlotted) {
  TInstallation installation;
  TWindow window(installation);
  TMainForm& form = *window.Form;
  ResourceStrings().TranslateForm(form);
  // 720 samples fill the hour the plot shows, and the start 3723 s ago gives the uptime checked
  // below.
  FillHealth(form.Model(), 4242, false, 720);
  form.Show();
  auto doubleClick = [&](int row) {
    form.ListServices.SetItemIndex(row);
    // The message imitates the list box notifying its parent of a double click, with the list's
    // handle as lParam.
    SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(IDC_MAIN_LIST_SERVICES, LBN_DBLCLK),
                 reinterpret_cast<LPARAM>(form.ListServices.Handle()));
  };
  doubleClick(1);
  EXPECT_EQ(form.ServerDetailsForm(), nullptr) << "the database's row opens nothing";
  doubleClick(0);
  TServerDetailsForm* details = form.ServerDetailsForm();
  ASSERT_NE(details, nullptr);
  EXPECT_TRUE(details->Visible());
  EXPECT_EQ(details->Caption(), L"Server Details");
  EXPECT_EQ(details->ProcessText.Caption(), L"4242");
  EXPECT_EQ(details->UptimeValue.Caption(), L"01:02:03");
  EXPECT_TRUE(details->AnswerText.Caption().ends_with(L", 12 ms"));
  EXPECT_EQ(details->PlottedSamples().size(), 720u) << "the hour the model kept";
  EXPECT_TRUE(details->MemoryPlot.Visible());
  EXPECT_FALSE(details->RestrictedNotice.Visible());
  EXPECT_FALSE(details->CertificateText.Visible()) << "no secure connector, no certificate line";

  // A poll refreshes it; the menu's command brings the same window back.
  FillHealth(form.Model(), 4343, true, 1);
  form.ShowPoll(false);
  EXPECT_EQ(details->ProcessText.Caption(), L"4343");
  EXPECT_TRUE(details->RestrictedNotice.Visible()) << "restricted mode says so instead of showing zeros";
  EXPECT_FALSE(details->MemoryPlot.Visible());
  EXPECT_FALSE(details->ProcessorPlot.Visible());

  // The secure connector's certificate: its date, or why there is none, never an empty line.
  TCertificateExpiry certificate;
  certificate.HttpsEnabled = true;
  certificate.Problem = TKeystoreProblem::None;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // The certificate is valid until now plus 400 days, in 100-ns units: 400 × 86400 × 10,000,000.
  certificate.ValidUntil = (uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime) + 400ULL * 86400 * 10'000'000;
  form.Model().SetCertificate(certificate);
  form.ShowPoll(false);
  EXPECT_TRUE(details->CertificateText.Visible());
  // The date text depends on the locale, so the expected caption is built with the same
  // CertificateDateText.
  EXPECT_EQ(details->CertificateText.Caption(), L"Certificate valid until " + CertificateDateText(certificate.ValidUntil));
  EXPECT_GT(details->CertificateText.Caption().size(), std::wstring(L"Certificate valid until ").size());
  // When the keystore is missing, the line names the configured file instead of showing a date.
  certificate.Problem = TKeystoreProblem::Missing;
  certificate.File = L"conf/missing.jks";
  form.Model().SetCertificate(certificate);
  form.ShowPoll(false);
  EXPECT_TRUE(details->CertificateText.Caption().starts_with(L"Certificate date unknown: "))
      << WideToUtf8(details->CertificateText.Caption());
  EXPECT_NE(details->CertificateText.Caption().find(L"conf/missing.jks"), std::wstring::npos);
  // Close only hides the window. The command then returns the same object, shown again.
  details->Close();
  EXPECT_FALSE(details->Visible());
  form.ServerDetailsAction.Execute();
  EXPECT_EQ(form.ServerDetailsForm(), details);
  EXPECT_TRUE(details->Visible());
}
