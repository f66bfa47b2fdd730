#pragma once
// Colours of a form's static controls (labels, panels): each control listed gets a text colour on a background,
// either a colour of its own or the dialog's face. The form answers WM_CTLCOLORSTATIC through Answer. With high
// contrast on, the controls keep the system's colours, which the user chose to be readable.
#include <windows.h>

#include <functional>
#include <vector>

#include "Forms.h"
#include "Handles.h"

class TStaticColours {
public:
  // `control` on a background of its own colour, painted with a solid brush that lives as long as this object.
  void Add(const TControl& control, COLORREF text, COLORREF background);
  // `control` on the dialog's face (COLOR_BTNFACE, read when the control is painted).
  void AddOnFace(const TControl& control, COLORREF text);

  // For WM_CTLCOLORSTATIC (wParam the device context, lParam the control): sets a listed control's colours into
  // the device context and gives the brush of its background in `result`. False for a control not listed, and
  // for every control while HighContrast answers true.
  bool Answer(WPARAM wParam, LPARAM lParam, INT_PTR& result) const;

  // Whether high contrast is on; the system's setting unless replaced.
  std::function<bool()> HighContrast = HighContrastOn;

private:
  struct TEntry {
    const TControl* control;
    COLORREF text;
    COLORREF background;
    HBRUSH brush;  // null: the dialog's face
  };
  std::vector<TEntry> _entries;
  std::vector<TUniqueGdi> _brushes;
};
