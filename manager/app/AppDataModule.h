#pragma once
// The manager's shared pictures: the two image lists of the tray icon, one in 32-bit colour and one in 16 colours,
// each with five images in this order: server stopped or absent, checking while stopped, server running,
// checking while running, server running but not answering, at the small-icon size of the system's DPI. Made at
// start-up before the main window, which picks one list for its tray icon.
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "Handles.h"

struct TDestroyImageList {
  void operator()(HIMAGELIST h) const noexcept { ImageList_Destroy(h); }
};
using TUniqueImageList = TUniqueHandle<HIMAGELIST, nullptr, TDestroyImageList>;

class TAppDataModule {
public:
  // Fills both lists with the program's built-in tray icons. Raises TError when a list cannot be made.
  explicit TAppDataModule(HINSTANCE instance);

  HIMAGELIST ImageTrayIcons() const { return _imageTrayIcons.get(); }
  HIMAGELIST ImageTrayIcons16() const { return _imageTrayIcons16.get(); }

  // Replaces images with the icon files found in `folder` (ending with a backslash): "stopped.ico",
  // "check_stopped.ico", "running.ico", "check_running.ico", "not_answering.ico" for ImageTrayIcons and the same names with "4"
  // before the dot for ImageTrayIcons16. A missing or unreadable file keeps the image it would replace.
  void LoadTrayIconFiles(const std::wstring& folder);

private:
  TUniqueImageList _imageTrayIcons;
  TUniqueImageList _imageTrayIcons16;
};

// The data module of the running manager (set at start-up, before the main window is made).
extern TAppDataModule* AppDataModule;
