// Every text of the manager's windows fits its control at 96, 144 and 192 DPI, measured with the control's own
// font after the window has laid itself out for the DPI (as on a move to a monitor of that DPI).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Application.h"
#include "Forms.h"
#include "Handles.h"
#include "TextEncoding.h"
#include "app/AboutForm.h"
#include "app/MainForm.h"
#include "app/ServiceControlForm.h"
#include "localisation/Language.h"
#include "localisation/ResourceStrings.h"
#include "settings/SettingsForm.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace {

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, static_cast<int>(std::size(name)));
  return name;
}

// Moves the form to a monitor of `dpi` as the system would tell it.
void ChangeDpi(TForm& form, UINT dpi) {
  RECT at;
  GetWindowRect(form.Handle(), &at);
  SendMessageW(form.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&at));
}

// What does not fit in one control, or an empty text when everything fits.
std::wstring Misfit(const TControl& control, UINT dpi) {
  HWND window = control.Handle();
  std::wstring text = control.Caption();
  if (!window || text.empty()) return {};
  std::wstring kind = ClassOf(window);
  LONG style = GetWindowLongW(window, GWL_STYLE);
  RECT client;
  GetClientRect(window, &client);
  TUniqueDc dc(CreateCompatibleDC(nullptr));
  HGDIOBJ old = SelectObject(dc.get(), reinterpret_cast<HGDIOBJ>(SendMessageW(window, WM_GETFONT, 0, 0)));
  auto scaled = [dpi](int pixels) { return MulDiv(pixels, static_cast<int>(dpi), 96); };
  // The room the control leaves for its text: a push button its edges, a check box its box, a group box its
  // corners.
  int room = client.right, height = client.bottom;
  UINT flags = DT_CALCRECT;
  if (kind == L"Button") {
    UINT type = style & BS_TYPEMASK;
    if (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX) room -= scaled(13) + scaled(6);
    else if (type == BS_GROUPBOX) room -= scaled(16);
    else room -= scaled(8), height -= scaled(4);
    flags |= DT_SINGLELINE;
  } else if (kind == L"Static") {
    bool wraps = (style & SS_TYPEMASK) == SS_LEFT;
    flags |= wraps ? DT_WORDBREAK : DT_SINGLELINE;
    if (style & SS_NOPREFIX) flags |= DT_NOPREFIX;
  } else {
    SelectObject(dc.get(), old);
    return {};
  }
  RECT need{0, 0, room, 0};
  DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &need, flags);
  SelectObject(dc.get(), old);
  if (need.right <= room && need.bottom <= height) return {};
  return control.Owner().ClassName() + L"." + control.Name() + L" \"" + text + L"\" needs " +
         std::to_wstring(need.right) + L" x " + std::to_wstring(need.bottom) + L", has " + std::to_wstring(room) +
         L" x " + std::to_wstring(height);
}

}  // namespace

TEST(TextFit, EveryTextFitsItsControlAtEachDpiInTheBuiltInLanguage) {
  LoadBuiltInStrings();
  HINSTANCE instance = GetModuleHandleW(nullptr);
  TMainForm mainForm(instance, false);
  TServiceControlForm progress(instance, mainForm.Handle());
  TAboutForm about(instance, mainForm.Handle());
  TSettingsForm settings(instance, mainForm.Handle());
  ResourceStrings().TranslateAllForms();
  std::vector<TForm*> forms{&mainForm, &progress, &about, &settings};

  for (UINT dpi : {96u, 144u, 192u}) {
    SCOPED_TRACE(dpi);
    for (TForm* form : forms) {
      ChangeDpi(*form, dpi);
      EXPECT_EQ(form->Dpi(), dpi);
      for (TComponent* component : form->Components())
        if (auto* control = dynamic_cast<TControl*>(component)) {
          std::wstring misfit = Misfit(*control, dpi);
          EXPECT_TRUE(misfit.empty()) << WideToUtf8(misfit);
        }
    }
    // The fonts scaled with the layout: the title's 21 pixels at 96 DPI.
    LOGFONTW title{};
    GetObjectW(reinterpret_cast<HGDIOBJ>(SendMessageW(mainForm.TntLabel4.Handle(), WM_GETFONT, 0, 0)), sizeof title,
               &title);
    EXPECT_EQ(title.lfHeight, MulDiv(-21, static_cast<int>(dpi), 96));
    // A text three times as long as the built-in one does not fit, and the check says so.
    const std::wstring start = mainForm.StartLabel.Caption();
    mainForm.StartLabel.SetCaption(start + L" the selected service, " + start + L" the selected service");
    EXPECT_FALSE(Misfit(mainForm.StartLabel, dpi).empty());
    mainForm.StartLabel.SetCaption(start);
    // The layout scaled: the main window's client area and the settings dialog's OK button.
    RECT client;
    GetClientRect(mainForm.Handle(), &client);
    EXPECT_EQ(client.right, MulDiv(417, static_cast<int>(dpi), 96));
    EXPECT_EQ(client.bottom, MulDiv(294, static_cast<int>(dpi), 96));
    RECT ok;
    GetWindowRect(settings.OkButton.Handle(), &ok);
    EXPECT_EQ(ok.right - ok.left, MulDiv(75, static_cast<int>(dpi), 96));
  }
}
