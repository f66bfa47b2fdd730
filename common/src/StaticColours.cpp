/*
 * Keeps one entry per listed control, each with a brush owned by _brushes when it has its own
 * background, and answers WM_CTLCOLORSTATIC by finding the entry whose control's handle is the
 * message's window.
 */
#include "StaticColours.h"

void TStaticColours::Add(const TControl& control, COLORREF text, COLORREF background) {
  TUniqueGdi brush(CreateSolidBrush(background));
  _entries.push_back({&control, text, background, static_cast<HBRUSH>(brush.get())});
  _brushes.push_back(std::move(brush));
}

void TStaticColours::AddOnFace(const TControl& control, COLORREF text) {
  _entries.push_back({&control, text, 0, nullptr});
}

bool TStaticColours::Answer(WPARAM wParam, LPARAM lParam, INT_PTR& result) const {
  if (HighContrast && HighContrast()) return false;
  auto dc = reinterpret_cast<HDC>(wParam);
  auto window = reinterpret_cast<HWND>(lParam);
  for (const TEntry& entry : _entries) {
    // A null window matches no entry, and the first entry for a handle wins, so a control added
    // twice keeps its first colours.
    if (!window || entry.control->Handle() != window) continue;
    SetTextColor(dc, entry.text);
    SetBkColor(dc, entry.brush ? entry.background : GetSysColor(COLOR_BTNFACE));
    result = reinterpret_cast<INT_PTR>(entry.brush ? entry.brush : GetSysColorBrush(COLOR_BTNFACE));
    return true;
  }
  return false;
}
