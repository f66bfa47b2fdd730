#include "app/AboutForm.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "FileVersionInfo.h"
#include "localisation/Language.h"
#include "localisation/ResourceStrings.h"
#include "resources/ArtworkIds.h"

namespace {

constexpr int kClientWidth = 284;
constexpr int kClientHeight = 162;

}  // namespace

std::wstring FileVersionText(const std::wstring& fileName) {
  std::vector<BYTE> data = ReadFileVersionResource(fileName);
  if (data.empty()) return {};
  // The first language and code page the resource lists, then the usual US English ones.
  std::vector<std::pair<WORD, WORD>> languages;
  void* translations = nullptr;
  UINT length = 0;
  if (QueryFileVersionValue(data, L"\\VarFileInfo\\Translation", translations, length) && length >= 4) {
    auto* pairs = static_cast<const WORD*>(translations);
    languages.emplace_back(pairs[0], pairs[1]);
  }
  languages.emplace_back(0x0409, 1200);
  languages.emplace_back(0x0409, 1252);
  for (auto [language, codePage] : languages) {
    wchar_t query[64];
    swprintf(query, std::size(query), L"\\StringFileInfo\\%04x%04x\\FileVersion", language, codePage);
    void* text = nullptr;
    if (QueryFileVersionValue(data, query, text, length) && length > 0)
      return std::wstring(static_cast<const wchar_t*>(text), wcsnlen(static_cast<const wchar_t*>(text), length));
  }
  return {};
}

TUniqueGdi BitmapFromFileBytes(const void* data, size_t size) {
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER header{};
  if (!data || size < sizeof file + sizeof header) return {};
  const auto* bytes = static_cast<const BYTE*>(data);
  memcpy(&file, bytes, sizeof file);
  memcpy(&header, bytes + sizeof file, sizeof header);
  if (file.bfType != 0x4D42 || header.biSize < sizeof header || header.biWidth <= 0 || header.biHeight == 0 ||
      header.biCompression != BI_RGB || (header.biBitCount != 24 && header.biBitCount != 32))
    return {};
  size_t stride = ((static_cast<size_t>(header.biWidth) * header.biBitCount + 31) / 32) * 4;
  size_t height = static_cast<size_t>(header.biHeight < 0 ? -static_cast<long long>(header.biHeight) : header.biHeight);
  if (file.bfOffBits > size || size - file.bfOffBits < stride * height) return {};
  BITMAPINFO info{};
  info.bmiHeader = header;
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  void* bits = nullptr;
  TUniqueGdi bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap || !bits) return {};
  memcpy(bits, bytes + file.bfOffBits, stride * height);
  GdiFlush();
  return bitmap;
}

TAboutForm::TAboutForm(HINSTANCE instance, HWND owner) : TForm(L"TAboutForm"), _instance(instance) {
  OkButton.OnClick = [this] { Close(); };
  CreateFromTemplate(instance, IDD_ABOUT_FORM, owner);
}

void TAboutForm::OnCreate() {
  ResourceStrings().TranslateForm(*this);

  // The box's geometry in pixels at 96 DPI, centred on the screen; the template gives the controls and their order.
  SetLayout({
      {&Image1, 0, 0, kLogoWidth, kLogoHeight},     {&TntLabel1, 10, 82, 264, 16},
      {&TntLabel2, 10, 100, 50, 16},                 {&LabelVersionNum, 62, 100, 212, 16},
      {&TntLabel3, 10, 118, 182, 38},                {&OkButton, 199, 129, 75, 25},
  }, {kClientWidth, kClientHeight});
}

void TAboutForm::OnLayOut() {
  // The picture drawn for the DPI: a whole BMP file in the RCDATA resource "LOGO" (or its 1.5 and 2 times larger
  // drawings). Without it the image stays empty.
  const int scale = ArtworkScaleFor(Dpi());
  const wchar_t* name = scale == 200 ? kLogoResource200 : scale == 150 ? kLogoResource150 : kLogoResource;
  TUniqueGdi logo;
  if (HRSRC resource = FindResourceW(_instance, name, RT_RCDATA))
    if (HGLOBAL loaded = LoadResource(_instance, resource))
      logo = BitmapFromFileBytes(LockResource(loaded), SizeofResource(_instance, resource));
  if (!logo) return;
  SendMessageW(Image1.Handle(), STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(logo.get()));
  // The picture keeps its place in the layout, whatever size the control took from it.
  MoveWindow(Image1.Handle(), 0, 0, Scale(kLogoWidth), Scale(kLogoHeight), TRUE);
  _logo = std::move(logo);
}

void TAboutForm::OnShow() { LabelVersionNum.SetCaption(FileVersionText(ExecutablePath())); }

void TAboutForm::OnCommand(int id, int) {
  if (id == IDCANCEL || id == IDOK) Close();
}
