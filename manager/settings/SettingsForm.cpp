/*
 * Runs the settings dialog, whose four pages are groups of controls that the tree switches
 * between. TSettingsPages shows a control only when its page is active and its own visibility flag
 * allows it. OnShow selects page 0, loads the shared SettingsState, fills the controls from it and
 * disables editing when not elevated. OK then either validates, saves, notifies the options'
 * callbacks and closes, or starts the elevated manager. The Java page's runtime probe runs on a
 * worker thread and hands its output back through Synchronize, guarded by the form's _alive
 * pointer.
 */
#include "settings/SettingsForm.h"

#include <initializer_list>

#include "Application.h"
#include "Errors.h"
#include "WorkerThread.h"
#include "elevation/UACUtils.h"
#include "localisation/Language.h"
#include "localisation/ResourceStrings.h"
#include "settings/ChooseJDKForm.h"
#include "settings/DebugLogging.h"
#include "settings/JavaRuntime.h"
#include "settings/WarningBox.h"

namespace {

// The client area in pixels at 96 DPI, given to SetLayout together with each control's rectangle.
constexpr int kClientWidth = 548;
constexpr int kClientHeight = 401;
constexpr COLORREF kCaptionColour = RGB(31, 83, 146);
constexpr COLORREF kCaptionTextColour = RGB(255, 255, 255);
constexpr COLORREF kNotInstalledColour = RGB(255, 0, 0);

// GetKeyboardState fills the calling thread's key states, and the high bit 0x80 marks a key that
// is down.
bool ControlKeyDown() {
  BYTE keys[256] = {};
  return GetKeyboardState(keys) && (keys[VK_CONTROL] & 0x80) != 0;
}

// The Java page's runtime probe: runs the configured runtime with vmtest.jar and shows what it printed.
class TJavaProbeThread : public TWorkerThread {
public:
  // The places are copied here so that Execute reads its own copy rather than the form's fields;
  // the form reference is touched only inside Synchronize.
  TJavaProbeThread(TSettingsForm& form, std::weak_ptr<int> alive)
      : _form(form), _alive(std::move(alive)), _places(form.Places()) {}

protected:
  void Execute() override {
    std::wstring root = GetJDKRoot(_places.ProcrunJavaKey);
    std::wstring jvm = ReadJvm(_places.ProcrunJavaKey);
    std::wstring output;
    GetConsoleOutput(RuntimeProbeCommand(root, VmTypeOfJvm(jvm), _places.ManagerFolder), output);
    Synchronize([&] {
      // The form's shared_ptr dies with the form, so an expired weak pointer means the dialog is
      // gone and _form must not be used.
      if (_alive.expired()) return;
      _form.MemoJDKInfo.SetCaption(output);
      // Marks the page as filled, so that TntTabSheet3Show returns early until
      // ChangeJDKButtonClick clears the flag.
      _form.FJDKInfoLoaded = true;
    });
  }

private:
  TSettingsForm& _form;
  std::weak_ptr<int> _alive;
  TSettingsPlaces _places;
};

}  // namespace

// ---- pages

void TSettingsPages::TakeDesignVisibility() {
  // Reads the WS_VISIBLE style bit of each control's window. This must run before SetActive hides
  // anything, or every control would be recorded as hidden.
  for (const auto& page : _pages)
    for (TControl* control : page) _visible[control] = (GetWindowLongW(control->Handle(), GWL_STYLE) & WS_VISIBLE) != 0;
}

void TSettingsPages::Apply(TControl& control, int page) const {
  // SW_SHOWNA shows the control without activating it. For example, a not-installed label whose
  // flag is false stays hidden even while page 0 is active.
  ShowWindow(control.Handle(), page == _active && OwnVisible(control) ? SW_SHOWNA : SW_HIDE);
}

// No page matches an index outside 0..Count()-1, such as the initial -1, so such an index hides
// every control.
void TSettingsPages::SetActive(int index) {
  _active = index;
  for (int page = 0; page < Count(); ++page)
    for (TControl* control : _pages[page]) Apply(*control, page);
}

bool TSettingsPages::OwnVisible(const TControl& control) const {
  // A control with no recorded flag falls back to its current window visibility.
  auto found = _visible.find(&control);
  return found != _visible.end() ? found->second : control.Visible();
}

void TSettingsPages::SetOwnVisible(TControl& control, bool visible) {
  // The flag is stored even while the control's page is hidden, and it is applied when that page
  // becomes active. Only the pages that contain the control are reapplied.
  _visible[&control] = visible;
  for (int page = 0; page < Count(); ++page)
    for (TControl* member : _pages[page])
      if (member == &control) Apply(control, page);
}

// ---- the dialog

TSettingsForm::TSettingsForm(HINSTANCE instance, HWND owner, TSettingsFormOptions options)
    : TForm(L"TSettingsForm"), _instance(instance), _options(std::move(options)), _places(_options.Places.Resolved()) {
  // Filling the defaults lets OnShow and OkButtonClick call both functions without checking
  // whether they are empty.
  if (!_options.IsElevated) _options.IsElevated = TUACUtils::IsElevated;
  if (!_options.RunElevated) _options.RunElevated = TUACUtils::RunElevated;

  // The page order must match the tree nodes added in OnCreate. SelectPage, CheckSettings' page
  // numbers (0, 2, 3) and TreeMenuClick's index tests all depend on it.
  Pages.AddPage({&CheckWebServiceAutostart, &LabelWebServicenotInstalled, &LabelWebServerPort, &EditWebServerPort,
                 &CheckHttpsEnabled, &LabelHttpsPort, &EditHttpsPort, &LabelCertificate, &LabelCertificateWarning,
                 &ButtonCreateHeapDump, &CheckDebugMode, &TntLabel1, &ButtonCreateThreadDump, &CheckServerRecovery,
                 &CheckScheduledBackup, &EditBackupTime, &LabelBackupKeep, &EditBackupKeep, &LabelBackupNextRun});
  Pages.AddPage({&CheckMySQLAutoStart, &LabelMySqlNotInstalled});
  Pages.AddPage({&LabelJavaMaxMem, &EditJavaMaxMem, &GroupBox, &TntLabel4, &LabelJDKPath, &TntLabel3, &MemoJDKInfo,
                 &ChangeJDKButton, &TntLabel2});
  Pages.AddPage({&CheckManagerAutostart, &LabelCheckInterval, &EditCheckInterval, &LanguagePanel,
                 &LabelManagerLanguage, &ComboManagerLanguage});

  CheckHttpsEnabled.OnClick = [this] { CheckHttpsEnabledClick(); };
  CheckScheduledBackup.OnClick = [this] { CheckScheduledBackupClick(); };
  OkButton.OnClick = [this] { OkButtonClick(); };
  CancelButton.OnClick = [this] { Close(); };
  ChangeJDKButton.OnClick = [this] { ChangeJDKButtonClick(); };
  ButtonCreateHeapDump.OnClick = [this] { ButtonCreateHeapDumpClick(); };
  ButtonCreateThreadDump.OnClick = [this] { ButtonCreateThreadDumpClick(); };
  // A selection change and a click both lead to TreeMenuClick. Returning false leaves the
  // notification to default handling.
  TreeMenu.OnNotify = [this](const NMHDR& header, LRESULT&) {
    if (header.code == TVN_SELCHANGEDW)
      TreeMenuChange();
    else if (header.code == NM_CLICK)
      TreeMenuClick();
    return false;
  };
  CreateFromTemplate(instance, IDD_SETTINGS_FORM, owner);
}

TSettingsForm::~TSettingsForm() = default;

void TSettingsForm::OnCreate() {
  FJDKInfoLoaded = false;
  // The node order must match the AddPage order in the constructor, because a node's index is its
  // page's index.
  for (const wchar_t* item : {L"Ostrel", L"PostgreSQL", L"Java Machine", L"Ostrel Server Manager"})
    TreeMenu.AddNode(-1, item);
  // Taken here, once the windows exist and before SelectPage(0) hides the other pages.
  Pages.TakeDesignVisibility();

  // The heading keeps its own colour, whatever the theme gives the dialog.
  _staticColours.Add(CaptionPanel, kCaptionTextColour, kCaptionColour);
  _staticColours.AddOnFace(LabelWebServicenotInstalled, kNotInstalledColour);
  _staticColours.AddOnFace(LabelMySqlNotInstalled, kNotInstalledColour);
  _staticColours.AddOnFace(LabelCertificateWarning, kNotInstalledColour);
  // The dialog's geometry in pixels at 96 DPI; the template gives the controls and their order.
  SetLayout({
      {&TntTabSheet1, 200, 44, 340, 316}, {&TntTabSheet2, 200, 44, 340, 316}, {&TntTabSheet3, 200, 44, 340, 316},
      {&TntTabSheet4, 200, 44, 340, 316},
      {&TreeMenu, 8, 8, 185, 352}, {&CaptionPanel, 200, 8, 340, 32}, {&CheckWebServiceAutostart, 208, 52, 250, 17},
      {&LabelWebServicenotInstalled, 208, 74, 320, 16}, {&LabelWebServerPort, 208, 103, 150, 16},
      {&EditWebServerPort, 370, 100, 80, 21}, {&CheckHttpsEnabled, 208, 132, 250, 17},
      {&LabelHttpsPort, 224, 161, 140, 16}, {&EditHttpsPort, 370, 158, 80, 21},
      {&LabelCertificate, 224, 183, 314, 16}, {&LabelCertificateWarning, 224, 183, 314, 16},
      {&CheckServerRecovery, 208, 206, 320, 17}, {&CheckScheduledBackup, 208, 232, 122, 17},
      {&EditBackupTime, 332, 230, 50, 21}, {&LabelBackupKeep, 390, 233, 36, 16}, {&EditBackupKeep, 428, 230, 40, 21},
      {&LabelBackupNextRun, 224, 256, 314, 16},
      {&ButtonCreateHeapDump, 208, 280, 140, 25}, {&ButtonCreateThreadDump, 208, 310, 140, 25},
      {&CheckDebugMode, 370, 284, 160, 17},
      {&TntLabel1, 208, 340, 330, 16}, {&CheckMySQLAutoStart, 208, 52, 250, 17},
      {&LabelMySqlNotInstalled, 208, 74, 320, 16}, {&LabelJavaMaxMem, 208, 55, 170, 16},
      {&EditJavaMaxMem, 390, 52, 80, 21}, {&GroupBox, 208, 86, 330, 188}, {&TntLabel4, 218, 108, 50, 16},
      {&LabelJDKPath, 272, 108, 256, 16}, {&TntLabel3, 218, 130, 60, 16}, {&MemoJDKInfo, 218, 148, 310, 86},
      {&ChangeJDKButton, 398, 241, 130, 25}, {&TntLabel2, 208, 340, 330, 16},
      {&CheckManagerAutostart, 208, 52, 250, 17}, {&LabelCheckInterval, 208, 85, 220, 16},
      {&EditCheckInterval, 440, 82, 60, 21}, {&LanguagePanel, 208, 114, 330, 56},
      {&LabelManagerLanguage, 216, 122, 150, 16}, {&ComboManagerLanguage, 216, 140, 200, 200},
      {&OkButton, 378, 368, 75, 25}, {&CancelButton, 463, 368, 75, 25},
  }, {kClientWidth, kClientHeight});

  ResourceStrings().TranslateForm(*this);
}

void TSettingsForm::OnLayOut() {
  // A negative height asks for a character height of 16 pixels, and 0 takes the default height.
  // The fonts are kept as members because a control sent WM_SETFONT uses the handle without owning
  // it.
  _captionFont = MakeFont(nullptr, -16, FW_BOLD);
  _boldFont = MakeFont(nullptr, 0, FW_BOLD);
  SendMessageW(CaptionPanel.Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(_captionFont.get()), TRUE);
  for (TControl* bold : std::initializer_list<TControl*>{&LabelWebServicenotInstalled, &LabelMySqlNotInstalled})
    SendMessageW(bold->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(_boldFont.get()), TRUE);
}

void TSettingsForm::OnShow() {
  // 1, 2. The first page, without tabs.
  SelectPage(0);
  // 3, 4. The current values.
  LoadSettings();
  // FillControls reads the SettingsState that LoadSettings has just filled, so this order matters.
  FillControls();
  // 5, 6. Restricted mode: the values are shown, OK offers the elevated manager.
  TUACUtils::SetButtonElevated(OkButton.Handle());
  _elevated = _options.IsElevated();
  if (!_elevated) {
    // This runs after FillControls, so the enabling done there (for the recovery box, HTTPS port
    // and backup fields) cannot re-enable anything in restricted mode.
    DisableEditing();
    OkButton.SetCaption(ResourceStrings().GetString(L"res_settings_change_settings", L"Change Settings"));
  }
}

void TSettingsForm::FillControls() {
  const TSettingsState& state = SettingsState();
  EditJavaMaxMem.SetCaption(std::to_wstring(state.JvmMaxMemory));

  // For a service that is not installed, the red label is shown and the box is disabled, and the
  // box keeps whatever check it had before.
  auto service = [this](bool installed, bool autostart, TLabel& notInstalled, TCheckBox& check) {
    Pages.SetOwnVisible(notInstalled, !installed);
    check.SetEnabled(installed);
    if (installed) check.SetChecked(autostart);
  };
  service(state.ServerInstalled, state.ServerAutostart, LabelWebServicenotInstalled, CheckWebServiceAutostart);
  // For a service that is not installed, LoadSettingsState leaves ServerRecovery false, so the
  // disabled box reads unchecked.
  CheckServerRecovery.SetEnabled(state.ServerInstalled);
  CheckServerRecovery.SetChecked(state.ServerRecovery);
  CheckScheduledBackup.SetChecked(state.BackupSchedule.Enabled);
  EditBackupTime.SetCaption(BackupTimeText(state.BackupSchedule.Hour, state.BackupSchedule.Minute));
  EditBackupKeep.SetCaption(std::to_wstring(state.BackupSchedule.Keep));
  LabelBackupNextRun.SetCaption(BackupNextRunText(state.BackupSchedule));
  CheckScheduledBackupClick();

  EditWebServerPort.SetCaption(std::to_wstring(state.JavaPort.HttpPort));
  EditHttpsPort.SetCaption(std::to_wstring(state.JavaPort.HttpsPort));
  CheckHttpsEnabled.SetChecked(state.JavaPort.HttpsEnabled);
  CheckHttpsEnabledClick();
  ShowCertificate(_options.Certificate ? _options.Certificate() : TCertificateNotice{});

  EditCheckInterval.SetCaption(std::to_wstring(state.CheckInterval));
  service(state.DatabaseInstalled, state.DatabaseAutostart, LabelMySqlNotInstalled, CheckMySQLAutoStart);
  CheckManagerAutostart.SetChecked(state.ManagerAutostart);
}

// A Valid level fills the plain label, None fills neither, and any other level fills the red
// warning label. Both labels share one rectangle, so at most one of them is visible.
void TSettingsForm::ShowCertificate(const TCertificateNotice& notice) {
  const bool plain = notice.Level == TCertificateLevel::Valid;
  const bool warning = notice.Level != TCertificateLevel::None && !plain;
  LabelCertificate.SetCaption(plain ? notice.Line : std::wstring());
  LabelCertificateWarning.SetCaption(warning ? notice.Line : std::wstring());
  Pages.SetOwnVisible(LabelCertificate, plain);
  Pages.SetOwnVisible(LabelCertificateWarning, warning);
}

// A LanguageIndex of -1 (current file not among the lang files) leaves the combo without a
// selection. Debug mode is read only while its box is shown, and a failed read leaves the box as
// it was.
void TSettingsForm::LoadSettings() {
  TSettingsState& state = SettingsState();
  LoadSettingsState(state, _places);
  ComboManagerLanguage.ClearItems();
  for (const std::wstring& name : state.LanguageNames) ComboManagerLanguage.AddItem(name);
  ComboManagerLanguage.SetItemIndex(state.LanguageIndex);
  if (Pages.OwnVisible(CheckDebugMode)) {
    try {
      CheckDebugMode.SetChecked(IsDebugMode(_places.ManagerFolder, _places.ProcrunJavaKey));
    } catch (const std::exception&) {
    }
  }
}

// The labels are disabled too, so they look greyed along with their fields.
void TSettingsForm::DisableEditing() {
  for (TControl* control : std::initializer_list<TControl*>{
           &CheckWebServiceAutostart, &LabelWebServerPort, &EditWebServerPort, &CheckHttpsEnabled, &LabelHttpsPort,
           &EditHttpsPort, &ButtonCreateHeapDump, &ButtonCreateThreadDump, &CheckDebugMode, &CheckMySQLAutoStart,
           &EditJavaMaxMem, &LabelJavaMaxMem, &ChangeJDKButton, &CheckManagerAutostart, &LabelCheckInterval,
           &EditCheckInterval, &CheckServerRecovery, &CheckScheduledBackup, &EditBackupTime, &LabelBackupKeep,
           &EditBackupKeep})
    control->SetEnabled(false);
}

// Searches the nodes linearly. It returns -1 when nothing is selected or the selection is not one
// of the nodes.
int TSettingsForm::SelectedTreeIndex() const {
  HTREEITEM selected = TreeView_GetSelection(TreeMenu.Handle());
  if (!selected) return -1;
  for (int i = 0, count = TreeMenu.NodeCount(); i < count; ++i)
    if (TreeMenu.Node(i) == selected) return i;
  return -1;
}

void TSettingsForm::SelectPage(int index) {
  // An out-of-range index is ignored, which leaves the current page shown.
  if (index < 0 || index >= TreeMenu.NodeCount()) return;
  TreeView_SelectItem(TreeMenu.Handle(), TreeMenu.Node(index));
  // The selection change shows the page; an item that was selected already sends none.
  TreeMenuClick();
}

void TSettingsForm::TreeMenuClick() {
  int index = SelectedTreeIndex();
  if (index < 0) return;
  CaptionPanel.SetCaption(TreeMenu.NodeText(index));
  Application().ProcessMessages();
  Pages.SetActive(index);
  Application().ProcessMessages();
  // Holding Ctrl while choosing page 0 reveals the debug box and the dump buttons. Their own flags
  // then stay true, so Input reports DebugModeVisible and the save writes debug mode.
  if (index == 0 && ControlKeyDown()) {
    Pages.SetOwnVisible(CheckDebugMode, true);
    CheckDebugMode.SetChecked(IsDebugMode(_places.ManagerFolder, _places.ProcrunJavaKey));
    Pages.SetOwnVisible(ButtonCreateHeapDump, true);
    Pages.SetOwnVisible(ButtonCreateThreadDump, true);
  }
  // The Java page fills itself when it is first shown.
  if (index == 2) TntTabSheet3Show();
}

void TSettingsForm::CheckHttpsEnabledClick() {
  bool enabled = CheckHttpsEnabled.Checked();
  LabelHttpsPort.SetEnabled(enabled);
  EditHttpsPort.SetEnabled(enabled);
  // The certificate belongs to the secure connector: greyed with it.
  LabelCertificate.SetEnabled(enabled);
  LabelCertificateWarning.SetEnabled(enabled);
}

void TSettingsForm::CheckScheduledBackupClick() {
  bool enabled = CheckScheduledBackup.Checked();
  for (TControl* control : std::initializer_list<TControl*>{&EditBackupTime, &LabelBackupKeep, &EditBackupKeep})
    control->SetEnabled(enabled);
}

// Returns the raw text of the fields; CheckSettings and SaveSettingsState do the parsing.
TSettingsInput TSettingsForm::Input() const {
  TSettingsInput input;
  input.ServerAutostart = CheckWebServiceAutostart.Checked();
  input.WebServerPort = EditWebServerPort.Caption();
  input.HttpsEnabled = CheckHttpsEnabled.Checked();
  input.HttpsPort = EditHttpsPort.Caption();
  input.DatabaseAutostart = CheckMySQLAutoStart.Checked();
  input.JavaMaxMemory = EditJavaMaxMem.Caption();
  input.ManagerAutostart = CheckManagerAutostart.Checked();
  input.CheckInterval = EditCheckInterval.Caption();
  input.LanguageVisible = Pages.OwnVisible(LanguagePanel);
  input.LanguageIndex = ComboManagerLanguage.ItemIndex();
  input.DebugModeVisible = Pages.OwnVisible(CheckDebugMode);
  input.DebugMode = CheckDebugMode.Checked();
  input.ServerRecovery = CheckServerRecovery.Checked();
  input.BackupScheduled = CheckScheduledBackup.Checked();
  input.BackupTime = EditBackupTime.Caption();
  input.BackupKeep = EditBackupKeep.Caption();
  return input;
}

TControl* TSettingsForm::FieldControl(TSettingsField field) {
  switch (field) {
    case TSettingsField::EditWebServerPort: return &EditWebServerPort;
    case TSettingsField::EditHttpsPort: return &EditHttpsPort;
    case TSettingsField::EditBackupTime: return &EditBackupTime;
    case TSettingsField::EditBackupKeep: return &EditBackupKeep;
    case TSettingsField::EditJavaMaxMem: return &EditJavaMaxMem;
    case TSettingsField::EditCheckInterval: return &EditCheckInterval;
    case TSettingsField::ComboManagerLanguage: return &ComboManagerLanguage;
    // A field with no control gives nullptr, so ValidateSettings then skips focusing.
    default: return nullptr;
  }
}

// On the first failed check, the field's page is shown, the warning appears and the field takes
// focus. For example, a Java memory of "32" is under 64, so it selects page 2 and focuses
// EditJavaMaxMem.
bool TSettingsForm::ValidateSettings() {
  TSettingsCheck check = CheckSettings(Input(), ComboManagerLanguage.Count());
  if (check.Passed()) return true;
  SelectPage(check.Page);
  ShowWarning(Handle(), check.MessageKey, check.DefaultMessage);
  if (TControl* field = FieldControl(check.Field)) SetFocus(field->Handle());
  return false;
}

// Changes are judged against SettingsState as it was loaded when the dialog was shown. A failing
// step is reported through ShowWarning, the later steps still run, and the result is false.
bool TSettingsForm::SaveSettings() {
  return SaveSettingsState(SettingsState(), Input(), _places,
                           [this](const wchar_t* key, const wchar_t* text, const std::wstring& reason) {
                             ShowWarning(Handle(), key, text, reason);
                           });
}

void TSettingsForm::ApplySettings() {
  // A failed check or save returns here and keeps the dialog open with its values.
  if (!ValidateSettings() || !SaveSettings()) return;
  LoadSelectedLanguage(_places.ManagerFolder);
  ModalResult = IDOK;
  // SettingsState still holds the interval loaded at show, because the save does not reload it.
  // For example, a loaded 60 and an entered 120 call SetCheckInterval(120), while an unchanged 60
  // calls nothing.
  int interval = 0;
  if (TryParseInteger(EditCheckInterval.Caption(), interval) && interval != SettingsState().CheckInterval &&
      _options.SetCheckInterval)
    _options.SetCheckInterval(interval);
  if (_options.RefreshMainWindow) _options.RefreshMainWindow();
  Close();
}

void TSettingsForm::OkButtonClick() {
  // Elevation is asked again at click time rather than taken from _elevated.
  if (_options.IsElevated())
    ApplySettings();
  else
    _options.RunElevated(L"/settings", Handle());
}

void TSettingsForm::TntTabSheet3Show() {
  // Returns early once the output has arrived.
  if (FJDKInfoLoaded) return;
  Application().ProcessMessages();
  std::wstring root = GetJDKRoot(_places.ProcrunJavaKey);
  // With no runtime root, no probe starts and the flag stays false, so each later visit to the
  // page tries again.
  if (root.empty()) {
    LabelJDKPath.SetCaption(L"JDK not found");
    return;
  }
  LabelJDKPath.SetCaption(root);
  // The wait text stays until the probe thread's Synchronize replaces it.
  MemoJDKInfo.SetCaption(ResourceStrings().GetString(L"res_please_wait", L"Please wait..."));
  TWorkerThread::Start(std::make_unique<TJavaProbeThread>(*this, _alive));
}

void TSettingsForm::ChangeJDKButtonClick() {
  TChooseJDKForm chooser(_instance, Handle(), _places);
  if (OnChooserCreated) OnChooserCreated(chooser);
  if (chooser.ShowModal() == IDOK) {
    // Only a chooser closed with OK clears the flag, so the probe runs again for the newly chosen
    // runtime.
    FJDKInfoLoaded = false;
    TntTabSheet3Show();
  }
}

void TSettingsForm::ButtonCreateHeapDumpClick() {
  if (_options.CreateHeapDump) _options.CreateHeapDump(*this);
}

void TSettingsForm::ButtonCreateThreadDumpClick() {
  if (_options.CreateThreadDump) _options.CreateThreadDump(*this);
}

void TSettingsForm::OnCommand(int id, int) {
  // IDCANCEL and IDOK, which the dialog manager sends for Esc and Enter, take the same path as the
  // Cancel and OK buttons.
  if (id == IDCANCEL) Close();
  if (id == IDOK) OkButtonClick();
}

bool TSettingsForm::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
  switch (message) {
    case WM_CTLCOLORSTATIC:
      // Static controls registered with _staticColours get their colours from it; any other
      // message goes to default handling.
      return _staticColours.Answer(wParam, lParam, result);
    default:
      return false;
  }
}
