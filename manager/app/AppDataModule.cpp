#include "app/AppDataModule.h"

#include "Errors.h"
#include "app/Pictures.h"
#include "resources/ArtworkIds.h"

TAppDataModule* AppDataModule = nullptr;

namespace {

constexpr int kTrayImages = 5;
constexpr int kBuiltIn[kTrayImages] = {IDI_TRAY_STOPPED, IDI_TRAY_CHECK_STOPPED, IDI_TRAY_RUNNING, IDI_TRAY_CHECK_RUNNING,
                                       IDI_TRAY_NOT_ANSWERING};
constexpr int kBuiltIn16[kTrayImages] = {IDI_TRAY16_STOPPED, IDI_TRAY16_CHECK_STOPPED, IDI_TRAY16_RUNNING,
                                         IDI_TRAY16_CHECK_RUNNING, IDI_TRAY16_NOT_ANSWERING};
constexpr const wchar_t* kFileNames[kTrayImages] = {L"stopped", L"check_stopped", L"running", L"check_running",
                                                    L"not_answering"};

// The notification area shows small icons at the system's DPI: 16 pixels at 96 DPI, 24 at 144, 32 at 192.
int TrayIconSize() {
  int size = GetSystemMetrics(SM_CXSMICON);
  return size > 0 ? size : kTrayIconSize;
}

// An icon resource at size x size pixels: the image of that size, or one made from a larger image rather than
// blown up from a smaller one (LoadIconWithScaleDown, in the common controls 6 the manifest asks for).
TUniqueIcon LoadIconAtSize(HINSTANCE instance, int id, int size) {
  using TLoadIconWithScaleDown = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);
  static const auto scaleDown = [] {
    HMODULE controls = GetModuleHandleW(L"comctl32.dll");
    return controls ? reinterpret_cast<TLoadIconWithScaleDown>(
                          reinterpret_cast<void*>(GetProcAddress(controls, "LoadIconWithScaleDown")))
                    : nullptr;
  }();
  HICON icon = nullptr;
  if (scaleDown && SUCCEEDED(scaleDown(instance, MAKEINTRESOURCEW(id), size, size, &icon))) return TUniqueIcon(icon);
  return TUniqueIcon(static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
}

TUniqueImageList MakeTrayList(HINSTANCE instance, UINT colours, const int (&ids)[kTrayImages]) {
  const int size = TrayIconSize();
  TUniqueImageList list(ImageList_Create(size, size, colours | ILC_MASK, kTrayImages, 0));
  if (!list) ThrowLastError(L"ImageList_Create", L"the tray icons");
  for (int id : ids) {
    TUniqueIcon icon = LoadIconAtSize(instance, id, size);
    // A missing built-in icon would shift every later index: keep the slot with an empty icon instead.
    if (!icon || ImageList_ReplaceIcon(list.get(), -1, icon.get()) < 0)
      ImageList_ReplaceIcon(list.get(), -1, LoadIconW(nullptr, IDI_APPLICATION));
  }
  return list;
}

void ReplaceFromFiles(HIMAGELIST list, const std::wstring& folder, const wchar_t* suffix) {
  for (int i = 0; i < kTrayImages; ++i) {
    TUniqueIcon icon = LoadIconFile(folder + kFileNames[i] + suffix + L".ico", TrayIconSize());
    if (icon) ImageList_ReplaceIcon(list, i, icon.get());
  }
}

}  // namespace

TAppDataModule::TAppDataModule(HINSTANCE instance)
    : _imageTrayIcons(MakeTrayList(instance, ILC_COLOR32, kBuiltIn)),
      _imageTrayIcons16(MakeTrayList(instance, ILC_COLOR4, kBuiltIn16)) {}

void TAppDataModule::LoadTrayIconFiles(const std::wstring& folder) {
  ReplaceFromFiles(_imageTrayIcons.get(), folder, L"");
  ReplaceFromFiles(_imageTrayIcons16.get(), folder, L"4");
}
