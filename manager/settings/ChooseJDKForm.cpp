/*
 * A dialog that chooses the Java runtime's root folder and the VM type the service uses. On
 * creation a one-shot timer fills the path from the service's Java setting and runs the probe in
 * EditJDKPathChange. The probe shows the folder command's console output and lists the VM types
 * into the combo, with their dll paths kept by the same index in _dllPath. OK writes the chosen
 * type's jvm.dll path back. _quietChange keeps the caption the dialog sets itself from starting a
 * second probe.
 */
#include "settings/ChooseJDKForm.h"

#include "Application.h"
#include "FileUtils.h"
#include "TextEncoding.h"
#include "localisation/ResourceStrings.h"
#include "settings/JavaRuntime.h"
#include "settings/WarningBox.h"

namespace {

constexpr int kClientWidth = 416;
constexpr int kClientHeight = 253;

}  // namespace

TChooseJDKForm::TChooseJDKForm(HINSTANCE instance, HWND owner, const TSettingsPlaces& places)
    : TForm(L"TChooseJDKForm"), _places(places.Resolved()) {
  ButtonChooseDir.OnClick = [this] { ButtonChooseDirClick(); };
  DefaultButton.OnClick = [this] { DefaultButtonClick(); };
  OkButton.OnClick = [this] { OkButtonClick(); };
  CancelButton.OnClick = [this] { Close(); };
  Timer1.OnTimer = [this] { Timer1Timer(); };
  CreateFromTemplate(instance, IDD_CHOOSE_JDK_FORM, owner);
}

TChooseJDKForm::~TChooseJDKForm() = default;

// The slow probe is left to Timer1 rather than run here while the window is still being built.
void TChooseJDKForm::OnCreate() {
  _dllPath.clear();
  _JDKFound = false;
  ResourceStrings().TranslateForm(*this);

  // The chooser's geometry in pixels at 96 DPI, centred on its owner (the settings dialog); the template gives the
  // controls and their order.
  SetLayout({
      {&TntLabel1, 8, 12, 60, 16}, {&EditJDKPath, 70, 9, 300, 21}, {&ButtonChooseDir, 376, 8, 32, 23},
      {&TntLabel3, 8, 40, 60, 16}, {&Panel1, 70, 38, 338, 100}, {&MemoJDKInfo, 72, 40, 334, 96},
      {&TntLabel2, 8, 150, 60, 16}, {&ComboJVM, 70, 147, 150, 200}, {&DefaultButton, 8, 220, 100, 25},
      {&OkButton, 248, 220, 75, 25}, {&CancelButton, 333, 220, 75, 25},
  }, {kClientWidth, kClientHeight}, TFormPosition::OwnerCentre);

  Timer1.SetEnabled(true);
}

bool TChooseJDKForm::OnMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR& result) {
  // A path change runs a new probe, except while Timer1Timer sets the caption itself. The message
  // is reported as handled either way.
  if (message == WM_COMMAND && LOWORD(wParam) == EditJDKPath.Id() && HIWORD(wParam) == EN_CHANGE) {
    if (!_quietChange) EditJDKPathChange();
    result = TRUE;
    return true;
  }
  return false;
}

void TChooseJDKForm::OnCommand(int id, int) {
  if (id == IDCANCEL) Close();
  if (id == IDOK) OkButtonClick();
}

void TChooseJDKForm::SetPath(const std::wstring& path) { EditJDKPath.SetCaption(path); }

void TChooseJDKForm::Timer1Timer() {
  // Disabled at once so that the timer fires only once.
  Timer1.SetEnabled(false);
  _quietChange = true;
  EditJDKPath.SetCaption(GetJDKRoot(_places.ProcrunJavaKey));
  _quietChange = false;
  EditJDKPathChange();

  // Selects the entry whose dll path matches the JVM now set. If several match, the last one wins;
  // if none matches, -1 leaves the combo with no selection.
  std::wstring current = JvmFolderKey(ReadJvm(_places.ProcrunJavaKey));
  int selected = -1;
  for (size_t i = 0; i < _dllPath.size(); ++i)
    if (_dllPath[i] == current) selected = static_cast<int>(i);
  ComboJVM.SetItemIndex(selected);
}

void TChooseJDKForm::EditJDKPathChange() {
  // Focus is saved because disabling the controls can take it away. It is given back at the end
  // only if that window still exists.
  HWND focused = GetFocus();
  MemoJDKInfo.SetCaption(ResourceStrings().GetString(L"res_please_wait", L"Please wait..."));
  EnableControls(false);
  // Lets the wait text paint before the probe command blocks.
  Application().ProcessMessages();
  // Cleared first, so that a failed probe leaves no old paths behind to pair with the combo's
  // items.
  _dllPath.clear();

  std::wstring path = EditJDKPath.Caption();
  std::wstring output;
  // An empty or relative path gives no command: it fails without running a program of the current folder.
  if (GetConsoleOutput(FolderProbeCommand(path, _places.ManagerFolder), output)) {
    MemoJDKInfo.SetCaption(output);
    Application().ProcessMessages();
    // _dllPath and the combo's items share their indexes, and OkButtonClick relies on this.
    TVmTypes types = ListVmTypes(path);
    _dllPath = types.DllPaths;
    ComboJVM.ClearItems();
    for (const std::wstring& name : types.Names) ComboJVM.AddItem(name);
    ComboJVM.SetItemIndex(types.Selected);
    _JDKFound = true;
  } else {
    MemoJDKInfo.SetCaption(ResourceStrings().GetString(L"res_can_not_find_jdk", L"Can not find JDK or JRE in this folder"));
    _JDKFound = false;
    ComboJVM.ClearItems();
  }

  EnableControls(true);
  if (focused && IsWindow(focused)) SetFocus(focused);
}

void TChooseJDKForm::EnableControls(bool enabled) {
  for (TControl* control : {static_cast<TControl*>(&OkButton), static_cast<TControl*>(&CancelButton),
                            static_cast<TControl*>(&DefaultButton), static_cast<TControl*>(&ComboJVM),
                            static_cast<TControl*>(&EditJDKPath), static_cast<TControl*>(&ButtonChooseDir)})
    control->SetEnabled(enabled);
}

void TChooseJDKForm::ButtonChooseDirClick() {
  std::wstring path = EditJDKPath.Caption();
  BrowseForFolder(Handle(),
                  ResourceStrings().GetString(L"res_select_folder",
                                              L"Select the root directory of the JRE or JDK installation:"),
                  path);
  // The new caption reaches OnMessage as EN_CHANGE, which probes the chosen folder.
  EditJDKPath.SetCaption(path);
}

void TChooseJDKForm::DefaultButtonClick() {
  // Points at the jre folder beside the manager folder, one level up from it.
  EditJDKPath.SetCaption(FullPathOrSame(_places.ManagerFolder + L"../jre"));
  if (ComboJVM.Count() > 0) ComboJVM.SetItemIndex(0);
}

void TChooseJDKForm::OkButtonClick() {
  int selected = ComboJVM.ItemIndex();
  // The probe lists VM types only under an absolute root; the check keeps a relative "Jvm" out all the same.
  if (!_JDKFound || selected < 0 || selected >= static_cast<int>(_dllPath.size()) ||
      !IsAbsoluteRuntimeRoot(_dllPath[selected])) {
    ShowWarning(Handle(), L"res_failed_folder", L"Path is not a JDK Root. Java executable was not found");
    return;
  }
  // Raises when the value cannot be written; the chooser then stays open.
  WriteJvm(_dllPath[selected] + L"\\jvm.dll", _places.ProcrunJavaKey);
  // Set only after the write has succeeded, so a write that raises leaves the dialog open with no
  // result.
  ModalResult = IDOK;
  Close();
}
