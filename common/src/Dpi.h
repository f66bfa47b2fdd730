#pragma once
// Dots per inch of windows and monitors. Each call uses the newest function the running system offers (found at
// run time, so the programs still start on systems without them) and falls back to the system DPI.
#include <windows.h>

constexpr UINT kDefaultDpi = 96;

// The DPI the system draws at for programs that are not per-monitor aware (LogPixels).
UINT SystemDpi();
// The DPI of the monitor the window is on, as the window sees it: GetDpiForWindow, else the system DPI.
UINT DpiOfWindow(HWND window);
// Pixels at 96 DPI as pixels at `dpi`, rounded to the nearest.
int ScaleToDpi(int pixels, UINT dpi);
// A system metric (SM_CXSMICON, ...) at `dpi`: GetSystemMetricsForDpi, else the metric scaled from the system DPI.
int SystemMetricForDpi(int index, UINT dpi);
// Keeps the dialog manager from resizing a dialog and re-making its controls' fonts and places when its DPI
// changes (Windows 10 1703 on): a form lays itself out from its own table.
void DisableDialogDpiScaling(HWND dialog);
