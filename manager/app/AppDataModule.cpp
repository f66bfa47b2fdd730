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

TUniqueImageList MakeTrayList(HINSTANCE instance, UINT colours, const int (&ids)[kTrayImages]) {
  TUniqueImageList list(ImageList_Create(kTrayIconSize, kTrayIconSize, colours | ILC_MASK, kTrayImages, 0));
  if (!list) ThrowLastError(L"ImageList_Create", L"the tray icons");
  for (int id : ids) {
    TUniqueIcon icon(static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, kTrayIconSize, kTrayIconSize, LR_DEFAULTCOLOR)));
    // A missing built-in icon would shift every later index: keep the slot with an empty icon instead.
    if (!icon || ImageList_ReplaceIcon(list.get(), -1, icon.get()) < 0)
      ImageList_ReplaceIcon(list.get(), -1, LoadIconW(nullptr, IDI_APPLICATION));
  }
  return list;
}

void ReplaceFromFiles(HIMAGELIST list, const std::wstring& folder, const wchar_t* suffix) {
  for (int i = 0; i < kTrayImages; ++i) {
    TUniqueIcon icon = LoadIconFile(folder + kFileNames[i] + suffix + L".ico", kTrayIconSize);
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
