/*
 * Resolves DPI values and DPI-scaled metrics. Each newer user32 function is looked up by name
 * once, in a function-local static, and an older call is used when the lookup finds nothing.
 * DpiOfWindow falls back to SystemDpi, which falls back to the screen's LOGPIXELSY and then to 96.
 */
#include "Dpi.h"

namespace {

template <typename F>
F User32Function(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  // Null when user32 is not loaded or does not export the name; every caller tests for null before
  // calling.
  return user32 ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

}  // namespace

UINT SystemDpi() {
  using TGetDpiForSystem = UINT(WINAPI*)();
  static const auto getDpiForSystem = User32Function<TGetDpiForSystem>("GetDpiForSystem");
  // A zero result counts as failure and falls through to the screen device context.
  if (getDpiForSystem)
    if (UINT dpi = getDpiForSystem()) return dpi;
  HDC screen = GetDC(nullptr);
  int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : kDefaultDpi;
}

UINT DpiOfWindow(HWND window) {
  using TGetDpiForWindow = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = User32Function<TGetDpiForWindow>("GetDpiForWindow");
  if (window && getDpiForWindow)
    if (UINT dpi = getDpiForWindow(window)) return dpi;
  return SystemDpi();
}

// MulDiv rounds to the nearest: 15 pixels at 144 DPI is 15 * 144 / 96 = 22.5, which gives 23.
int ScaleToDpi(int pixels, UINT dpi) { return MulDiv(pixels, static_cast<int>(dpi), static_cast<int>(kDefaultDpi)); }

int SystemMetricForDpi(int index, UINT dpi) {
  using TGetSystemMetricsForDpi = int(WINAPI*)(int, UINT);
  static const auto getSystemMetricsForDpi = User32Function<TGetSystemMetricsForDpi>("GetSystemMetricsForDpi");
  if (getSystemMetricsForDpi) return getSystemMetricsForDpi(index, dpi);
  // Example: a metric of 16 at a system DPI of 96, asked for at 120, gives MulDiv(16, 120, 96) =
  // 20.
  return MulDiv(GetSystemMetrics(index), static_cast<int>(dpi), static_cast<int>(SystemDpi()));
}

void DisableDialogDpiScaling(HWND dialog) {
  constexpr int kDialogDisableAll = 0x0001;                       // DDC_DISABLE_ALL
  constexpr int kControlDisableFontAndLayout = 0x0001 | 0x0002;  // DCDC_DISABLE_FONT_UPDATE | DCDC_DISABLE_RELAYOUT
  using TSetDialogDpiChangeBehavior = BOOL(WINAPI*)(HWND, int, int);
  using TSetDialogControlDpiChangeBehavior = BOOL(WINAPI*)(HWND, int, int);
  static const auto dialogBehavior = User32Function<TSetDialogDpiChangeBehavior>("SetDialogDpiChangeBehavior");
  static const auto controlBehavior =
      User32Function<TSetDialogControlDpiChangeBehavior>("SetDialogControlDpiChangeBehavior");
  if (dialogBehavior) dialogBehavior(dialog, kDialogDisableAll, kDialogDisableAll);
  // Only the dialog's direct children get the control behaviour; their own children are not
  // visited.
  if (controlBehavior)
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      controlBehavior(child, kControlDisableFontAndLayout, kControlDisableFontAndLayout);
}
