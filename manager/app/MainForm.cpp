#include "app/MainForm.h"

#include <shellapi.h>

#include <initializer_list>
#include <utility>

#include "Application.h"
#include "CmdLineSwitch.h"
#include "Errors.h"
#include "InstallContract.h"
#include "ServiceUtils.h"
#include "WinUtils.h"
#include "WindowsVersion.h"
#include "app/AboutForm.h"
#include "app/AppDataModule.h"
#include "app/LogsFolder.h"
#include "app/Pictures.h"
#include "app/ServerDetailsForm.h"
#include "app/ServiceDisplay.h"
#include "app/ServiceOperations.h"
#include "app/ServiceWatcherThread.h"
#include "app/StartPage.h"
#include "app/StopWaitingThread.h"
#include "elevation/UACUtils.h"
#include "localisation/Language.h"
#include "localisation/ResourceStrings.h"
#include "maintenance/Backup.h"
#include "maintenance/HeapDump.h"
#include "maintenance/ThreadDump.h"
#include "resources/ArtworkIds.h"
#include "settings/SettingsForm.h"

namespace {

constexpr int kClientWidth = 417;
constexpr int kClientHeight = 294;
constexpr COLORREF kBandColour = RGB(31, 83, 146);
constexpr COLORREF kTitleColour = RGB(192, 192, 192);
constexpr COLORREF kNoServiceColour = RGB(255, 0, 0);
constexpr int kRowHeight = 24;

// The whole WM_SYSCOMMAND parameter is compared, low bits included.
constexpr WPARAM kMinimizeCommand = 0xF020;
constexpr WPARAM kRestoreCommand = 0xF120;

void OpenWithShell(HWND owner, const std::wstring& address) {
  ShellExecuteW(owner, L"open", address.c_str(), L"", L"", SW_SHOWNORMAL);
}

void SetFont(const TControl& control, const TUniqueGdi& font) {
  SendMessageW(control.Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
}

}  // namespace

TMainForm::TMainForm(HINSTANCE instance, TMainFormOptions options)
    : TForm(L"TMainForm"), ShellOpen(OpenWithShell), _instance(instance), _options(std::move(options)),
      _model(_options.Model) {
  if (_options.Folder.empty()) _options.Folder = _model ? _model->Folder() : ExecutableFolder();
  if (!_model) {
    _ownModel = std::make_unique<TManagerModel>(_options.Folder);
    _model = _ownModel.get();
  }
  for (TControl* child : std::initializer_list<TControl*>{&TntLabel8, &MemoIPAddresses, &TntLabel7, &EditHost})
    Panel1.AddChild(*child);
  for (TControl* child : std::initializer_list<TControl*>{&StartButton, &StopButton, &RestartButton, &StartLabel,
                                                         &StopLabel, &RestartLabel})
    PanelServiceControls.AddChild(*child);
  PanelServiceInstall.AddChild(LabelNoService);
  PanelServiceInstall.AddChild(InstallButton);

  for (TMenuItem* item : {&OpenMI, &StartPageMI, &SeparatorMI1, &StartMI, &StopMI, &RestartMI, &SettingsMI,
                          &FullControlMI, &BackupMI, &OpenLogsMI, &ServerDetailsMI, &AboutMI, &SeparatorMI2, &CloseMI})
    PopupMenu.Add(*item);
  OpenMI.Default = true;
  TrayIcon.PopupMenu = &PopupMenu;
  PopupMenu.Images = UACImageList.Handle();
  TrayIcon.OnDblClick = [this] { OpenAction.Execute(); };
  TrayIcon.OnBalloonClick = [this] { OpenAction.Execute(); };
  ListServices.OnDrawItem = [this](const DRAWITEMSTRUCT& item) { return ListServicesDrawItem(item); };

  OpenAction.OnExecute = [this] { OpenActionExecute(); };
  StartPageAction.OnExecute = [this] { StartPageActionExecute(); };
  CloseAction.OnExecute = [this] { CloseActionExecute(); };
  SettingsAction.OnExecute = [this] { SettingsActionExecute(); };
  AboutAction.OnExecute = [this] { AboutActionExecute(); };
  BackupAction.OnExecute = [this] { BackupActionExecute(); };
  OpenLogsAction.OnExecute = [this] { OpenLogsActionExecute(); };
  ServerDetailsAction.OnExecute = [this] { ServerDetailsActionExecute(); };
  FullControlAction.OnExecute = [this] { FullControlActionExecute(); };
  PopupMenu.OnPopup = [this] { PopupMenuPopup(); };
  LinkServiceCommands();

  // Owned by the application's window, so the main window has no taskbar button of its own.
  CreateFromTemplate(instance, IDD_MAIN_FORM, Application().Handle());
}

TMainForm::~TMainForm() {
  // The monitor's later calls find no window.
  _model->Host.Attach(nullptr);
}

void TMainForm::OnCreate() {
  LinkDesignState();
  TntFormCreate();
}

void TMainForm::LinkDesignState() {
  OpenMI.SetAction(&OpenAction);
  StartPageMI.SetAction(&StartPageAction);
  StartMI.SetAction(&StartAction);
  StopMI.SetAction(&StopAction);
  RestartMI.SetAction(&RestartAction);
  SettingsMI.SetAction(&SettingsAction);
  FullControlMI.SetAction(&FullControlAction);
  BackupMI.SetAction(&BackupAction);
  OpenLogsMI.SetAction(&OpenLogsAction);
  ServerDetailsMI.SetAction(&ServerDetailsAction);
  AboutMI.SetAction(&AboutAction);
  CloseMI.SetAction(&CloseAction);
  BackupButton.SetAction(&BackupAction);
  SettingsButton.SetAction(&SettingsAction);
  StartAction.SetEnabled(false);
  StopAction.SetEnabled(false);
  RestartAction.SetEnabled(false);

  // The title lies on the band: its background is the band's colour.
  _staticColours.Add(TntLabel4, kTitleColour, kBandColour);
  _staticColours.AddOnFace(LabelNoService, kNoServiceColour);
  LayOutControls();

  ListServices.AddItem(L"Quorbin Server");
  ListServices.AddItem(L"MySQL Server");
  TrayIcon.SetVisible(true);
}

void TMainForm::LayOutControls() {
  // The window's geometry in pixels at 96 DPI; the template gives the controls and their order.
  SetLayout({
      {&Shape, 0, 0, 422, 41},
      {&TntLabel4, 10, 8, 320, 26},
      {&Panel1, 8, 48, 401, 81},
      {&TntLabel8, 16, 56, 40, 14},
      {&MemoIPAddresses, 64, 56, 336, 44},
      {&TntLabel7, 16, 106, 40, 14},
      {&EditHost, 64, 106, 336, 16},
      {&ListServices, 8, 138, 161, 134},
      {&PanelServiceControls, 176, 136, 233, 102},
      {&StartButton, 180, 140, 33, 28},
      {&StopButton, 180, 172, 33, 28},
      {&RestartButton, 180, 204, 33, 28},
      {&StartLabel, 220, 147, 180, 14},
      {&StopLabel, 220, 179, 180, 14},
      {&RestartLabel, 220, 211, 180, 14},
      {&PanelServiceInstall, 176, 142, 233, 100},
      {&LabelNoService, 180, 146, 225, 30},
      {&InstallButton, 180, 180, 137, 25},
      {&BackupButton, 175, 247, 113, 25},
      {&SettingsButton, 296, 247, 113, 25},
  }, {kClientWidth, kClientHeight});
}

void TMainForm::OnLayOut() {
  // Pictures drawn for another DPI are drawn again for this one.
  if (_picturesDpi && _picturesDpi != Dpi()) LoadPictures(_imagesFolder);
  // Rows of 24 pixels at 96 DPI, whatever the font (the template's measuring runs before the form is bound).
  SendMessageW(ListServices.Handle(), LB_SETITEMHEIGHT, 0, Scale(kRowHeight));
  _titleFont = MakeFont(L"Tahoma", -21, FW_NORMAL);
  _boldFont = MakeFont(nullptr, 0, FW_BOLD);
  SetFont(TntLabel4, _titleFont);
  for (TControl* bold : std::initializer_list<TControl*>{&TntLabel8, &TntLabel7, &LabelNoService})
    SetFont(*bold, _boldFont);
  // The status bar places itself at the bottom of the new client area.
  SendMessageW(StatusBar.Handle(), WM_SIZE, 0, 0);
}

void TMainForm::TntFormCreate() {
  // 1. The tray's image list: the 32-bit icons only where the version check allows them.
  if (AppDataModule)
    TrayIcon.SetImages(CheckWinVersion51() ? AppDataModule->ImageTrayIcons() : AppDataModule->ImageTrayIcons16());

  // The caption carries the program's icon, large and small (shared icons: the system frees them).
  auto programIcon = [this](int width, int height) {
    return reinterpret_cast<LPARAM>(
        LoadImageW(_instance, MAKEINTRESOURCEW(IDI_OTMANAGER), IMAGE_ICON, width, height, LR_SHARED));
  };
  SendMessageW(Handle(), WM_SETICON, ICON_BIG, programIcon(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)));
  SendMessageW(Handle(), WM_SETICON, ICON_SMALL,
               programIcon(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON)));

  // 2. Picture files: button glyphs, tray icons, balls; each on its own. The tray takes its icon from the list
  // again, so a replaced image shows from the start.
  LoadPictures(_options.Folder + InstallContract::kImagesFolder);
  if (AppDataModule) TrayIcon.SetImages(TrayIcon.Images());

  // 3. The pause between polls.
  _model->LoadCheckInterval();

  // Service state slots: not installed, never polled.
  _model->ResetServiceStates();

  // 4. The connector record.
  ReloadJavaPort();

  // 5. The status monitor, which reaches this window through the model's host link.
  _model->Host.Attach(this);
  if (_options.StartBackgroundThreads) TServiceWatcherThread::Create(*_model);

  // 6. Start-up switches and elevation.
  if (FindCmdLineSwitch(L"background")) Application().ShowMainForm = false;
  ListServices.SetItemIndex(0);
  ApplicationElevated = TUACUtils::IsElevated();
  NeedToShowSettingsForm = FindCmdLineSwitch(L"settings");
  if (ApplicationElevated) {
    FullControlMI.SetVisible(false);
  } else {
    DisableServiceControls();
    LoadShieldIcon();
  }

  // 7. Last, the thread that ends the manager on the installer's request.
  if (_options.StartBackgroundThreads) TStopWaitingThread::Create();
}

void TMainForm::LoadPictures(const std::wstring& imagesFolder) {
  _imagesFolder = imagesFolder;
  _picturesDpi = Dpi();
  // The built-in pictures drawn for the window's DPI; a picture file is taken at its own size.
  const int scale = ArtworkScaleFor(Dpi());
  COLORREF face = GetSysColor(COLOR_BTNFACE);
  struct TGlyphSource {
    TSpeedButton* button;
    const wchar_t* file;
    int normal, disabled;
  };
  const TGlyphSource glyphs[] = {
      {&StartButton, L"start.bmp", IDB_START, IDB_START_DISABLED},
      {&StopButton, L"stop.bmp", IDB_STOP, IDB_STOP_DISABLED},
      {&RestartButton, L"restart.bmp", IDB_RESTART, IDB_RESTART_DISABLED},
  };
  for (const TGlyphSource& source : glyphs) {
    TUniqueGdi file = LoadBitmapFile(imagesFolder + source.file);
    TGlyphPair pair = GlyphsFromStrip(static_cast<HBITMAP>(file.get()), face);
    if (!pair.Normal) {
      TUniqueGdi normal = LoadBitmapResource(_instance, ScaledArtworkId(source.normal, scale));
      TUniqueGdi disabled = LoadBitmapResource(_instance, ScaledArtworkId(source.disabled, scale));
      pair = GlyphsFromPair(static_cast<HBITMAP>(normal.get()), static_cast<HBITMAP>(disabled.get()), face);
    }
    source.button->SetGlyphs(std::move(pair.Normal), std::move(pair.Disabled));
  }

  if (AppDataModule) AppDataModule->LoadTrayIconFiles(imagesFolder);

  struct TBallSource {
    const wchar_t* file;
    int builtIn;
  };
  const TBallSource balls[] = {
      {L"na_ball.bmp", IDB_BALL_NA}, {L"stop_ball.bmp", IDB_BALL_STOPPED}, {L"run_ball.bmp", IDB_BALL_RUNNING}};
  // Emptied and sized for the DPI: a ball file of the list's size replaces a built-in ball.
  const int ballSize = kBallSize * scale / 100;
  ImageList_SetIconSize(ImageBalls.Handle(), ballSize, ballSize);
  for (const TBallSource& source : balls) {
    TUniqueGdi file = LoadBitmapFile(imagesFolder + source.file);
    if (AddTransparentBitmap(ImageBalls.Handle(), static_cast<HBITMAP>(file.get()))) continue;
    TUniqueGdi builtIn = LoadBitmapResource(_instance, ScaledArtworkId(source.builtIn, scale));
    AddTransparentBitmap(ImageBalls.Handle(), static_cast<HBITMAP>(builtIn.get()));
  }
}

void TMainForm::DisableServiceControls() {
  for (TControl* control : std::initializer_list<TControl*>{&StartButton, &StopButton, &RestartButton, &InstallButton})
    control->SetEnabled(false);
  for (TAction* action : {&StartAction, &StopAction, &RestartAction, &BackupAction}) action->SetEnabled(false);
}

void TMainForm::LoadShieldIcon() {
  SHSTOCKICONINFO info{};
  info.cbSize = sizeof info;
  TUniqueIcon shield;
  if (SUCCEEDED(SHGetStockIconInfo(SIID_SHIELD, SHGSI_ICON | SHGSI_SMALLICON, &info))) shield.reset(info.hIcon);
  // A shell without the stock shield (Wine's, say) still has the system's shield icon.
  if (!shield)
    shield.reset(static_cast<HICON>(LoadImageW(nullptr, IDI_SHIELD, IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0)));
  if (!shield) return;
  ImageList_RemoveAll(UACImageList.Handle());
  ImageList_AddIcon(UACImageList.Handle(), shield.get());
  FullControlAction.SetImageIndex(0);
}

void TMainForm::OnShow() {
  // No taskbar button: the manager is reached through the tray.
  if (HWND application = Application().Handle()) ShowWindow(application, SW_HIDE);

  // The window becomes visible once this handler returns; the refresh shows it as visible already.
  _showing = true;
  RefreshServiceStatus();
  _showing = false;

  std::wstring host;
  TWinUtils::GetComputerNetName(host);
  EditHost.SetCaption(host);
  std::wstring addresses;
  TWinUtils::EnumIP(addresses);
  // One address per line, without an empty line after the last.
  if (addresses.size() >= 2 && addresses.ends_with(L"\r\n")) addresses.resize(addresses.size() - 2);
  MemoIPAddresses.SetCaption(addresses);

  if (ApplicationElevated) {
    FullControlMI.SetVisible(false);
  } else {
    // Restricted mode: the button beside Settings becomes Admin Mode, with the shield.
    DisableServiceControls();
    BackupButton.SetAction(&FullControlAction);
    TUACUtils::SetButtonElevated(BackupButton.Handle());
    LoadShieldIcon();
  }
}

void TMainForm::RefreshServiceStatus() {
  TManagerModel& model = *_model;
  const int serverState = model.ServiceStates[0];
  const TServerHealthView health = model.Health.View();
  TAnswerShown answer;
  answer.NotAnswering = serverState == SERVICE_RUNNING && health.Answering == TAnswering::NotAnswering;
  answer.Port = health.Port;
  answer.Changed = answer.NotAnswering != _shownNotAnswering;
  answer.ServerRowText = ListServices.Item(0);
  _shownNotAnswering = answer.NotAnswering;
  if (auto tooltip = TrayTooltip(serverState, model.PrevServiceStates[0], model.JavaPort(), model.TakeJavaPortReread(),
                                 answer))
    _trayStateHint = *tooltip;
  // The certificate's line joins the state's text from 30 days before its end; the tooltip changes when either does.
  const std::wstring hint = TrayHintWithCertificate(_trayStateHint, CertificateNotice());
  if (hint != _trayHint) {
    _trayHint = hint;
    TrayIcon.SetHint(hint);
  }
  const int selectedRow = ListServices.ItemIndex();
  NamePictureButtons(ListServices.Item(selectedRow >= 0 && selectedRow < kManagedServiceCount ? selectedRow : 0));
  if (!Visible() && !_showing) return;

  TServiceDisplayInput input;
  for (int row = 0; row < kManagedServiceCount; ++row) {
    input.States[row] = model.ServiceStates[row];
    input.RowTexts[row] = ListServices.Item(row);
  }
  int selected = ListServices.ItemIndex();
  input.Selected = selected >= 0 && selected < kManagedServiceCount ? selected : 0;
  input.Elevated = ApplicationElevated;
  input.JavaPort = model.JavaPort();
  if (answer.NotAnswering) input.NotAnsweringPort = answer.Port;
  if (input.States[input.Selected] == SERVICE_NOT_INSTALLED)
    input.InstallFileExists = GetFileAttributesW((_options.Folder + InstallFileFor(input.Selected)).c_str()) !=
                              INVALID_FILE_ATTRIBUTES;
  const TServiceDisplay display = DecideServiceDisplay(input);

  StatusBar.SetCaption(display.StatusText);
  for (int row = 0; row < kManagedServiceCount; ++row) model.ServiceBalls[row] = display.Balls[row];
  if (display.InstallPanel) {
    PanelServiceControls.SetVisible(false);
    PanelServiceInstall.SetVisible(true);
    LabelNoService.SetCaption(display.NoServiceText);
    InstallButton.SetVisible(display.InstallButtonVisible);
  } else {
    PanelServiceControls.SetVisible(true);
    PanelServiceInstall.SetVisible(false);
    StartButton.SetEnabled(display.StartEnabled);
    StopButton.SetEnabled(display.StopEnabled);
    RestartButton.SetEnabled(display.RestartEnabled);
    StartLabel.SetEnabled(display.StartEnabled);
    StopLabel.SetEnabled(display.StopEnabled);
    RestartLabel.SetEnabled(display.RestartEnabled);
  }
  InvalidateRect(ListServices.Handle(), nullptr, TRUE);
}

void TMainForm::NamePictureButtons(const std::wstring& service) {
  // A picture button shows no text, but its window text is the name a screen reader reads: the label beside it
  // and the service it acts on ("Start Ostrel Server").
  const std::pair<TSpeedButton*, const TLabel*> buttons[] = {
      {&StartButton, &StartLabel}, {&StopButton, &StopLabel}, {&RestartButton, &RestartLabel}};
  for (const auto& [button, label] : buttons) {
    std::wstring verb = label->Caption();
    std::erase(verb, L'&');
    button->SetCaption(verb + L" " + service);
  }
}

bool TMainForm::ServerStopNotice(bool quietPoll) {
  if (!ServerStoppedByItself(_model->ServiceStates[0], quietPoll, _serverWasRunning)) return false;
  TrayIcon.ShowBalloon(Caption(), ServerStoppedText(ListServices.Item(0), _model->ServerWillRestart));
  return true;
}

TCertificateNotice TMainForm::CertificateNotice() const {
  if (!_model->JavaPort().HttpsEnabled) return {};
  return CurrentCertificateNotice(_model->Certificate());
}

void TMainForm::CertificateBalloon() {
  const TCertificateNotice notice = CertificateNotice();
  if (CertificateBalloonDue(notice, LocalDayNumber(), _model->LastCertificateBalloonDay))
    TrayIcon.ShowBalloon(Caption(), notice.BalloonText);
}

bool TMainForm::ServerAnswerNotice(bool show) {
  // Taken whatever happens, so a notice never shows late for a state that has passed.
  if (!_model->Health.TakeNotice() || !show) return false;
  if (_model->ServiceStates[0] != SERVICE_RUNNING || _model->Health.View().Answering != TAnswering::NotAnswering)
    return false;
  TrayIcon.ShowBalloon(Caption(), NotAnsweringNoticeText(ListServices.Item(0)));
  return true;
}

void TMainForm::ComboServicesChange() { RefreshServiceStatus(); }

std::wstring TMainForm::GetRunningOnPortsText() const { return RunningOnPortsText(_model->JavaPort()); }

void TMainForm::ShowTrayImage(int index) { TrayIcon.SetImageIndex(index); }

void TMainForm::ShowPoll(bool quietPoll) {
  RefreshServiceStatus();
  if (_serverDetailsForm && _serverDetailsForm->Visible()) _serverDetailsForm->RefreshDetails();
  // A stop notice takes the balloon; the not-answering notice is taken at every poll (it belongs to this one)
  // and shown unless a balloon showed already; the certificate's comes with a later poll.
  const bool stopNotice = ServerStopNotice(quietPoll);
  const bool answerNotice = ServerAnswerNotice(!stopNotice);
  if (!stopNotice && !answerNotice) CertificateBalloon();
}

void TMainForm::PopupMenuPopup() {
  TTrayServiceActions actions = DecideTrayServiceActions(_model->ServiceStates[0], ApplicationElevated);
  StartAction.SetEnabled(actions.Start);
  StopAction.SetEnabled(actions.Stop);
  RestartAction.SetEnabled(actions.Restart);
  OpenLogsAction.SetEnabled(IsFolder(ServerLogsFolder(_options.Folder)));
}

void TMainForm::FullControlActionExecute() { TUACUtils::RunElevated(L"", nullptr); }

void TMainForm::OnActivate() {
  if (!NeedToShowSettingsForm) return;
  NeedToShowSettingsForm = false;
  SettingsActionExecute();
}

bool TMainForm::OnCloseQuery() {
  if (Application().Terminated()) return true;
  if (HWND application = Application().Handle()) ShowWindow(application, SW_HIDE);
  Hide();
  return false;
}

bool TMainForm::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
  switch (message) {
    case WM_SYSCOMMAND:
      if (!WinMsgsHandler(wParam)) return false;
      result = TRUE;
      return true;
    case WM_COMMAND:
      if (LOWORD(wParam) != IDC_MAIN_LIST_SERVICES) return false;
      if (HIWORD(wParam) == LBN_SELCHANGE) {
        ComboServicesChange();
      } else if (HIWORD(wParam) == LBN_DBLCLK) {
        // The server's row opens its details.
        if (ListServices.ItemIndex() == 0) ServerDetailsAction.Execute();
      } else {
        return false;
      }
      result = TRUE;
      return true;
    case WM_CTLCOLORSTATIC:
      return _staticColours.Answer(wParam, lParam, result);
    default:
      return false;
  }
}

bool TMainForm::WinMsgsHandler(WPARAM command) {
  if (command == kMinimizeCommand) {
    Hide();
    Application().ShowMainForm = false;
    // The default processing would minimise the hidden window, which shows it again (as an icon): the command
    // ends here.
    return true;
  }
  if (command == kRestoreCommand) {
    Show();
    Application().ShowMainForm = true;
  }
  return false;
}

bool TMainForm::ListServicesDrawItem(const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  bool selected = (item.itemState & ODS_SELECTED) != 0;
  auto font = reinterpret_cast<HFONT>(SendMessageW(ListServices.Handle(), WM_GETFONT, 0, 0));
  HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
  FillRect(dc, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  if (item.itemID != static_cast<UINT>(-1)) {
    int row = static_cast<int>(item.itemID);
    int ball = row >= 0 && row < kManagedServiceCount ? _model->ServiceBalls[row] + 1 : 0;
    int size = kBallSize, ballHeight = kBallSize;
    ImageList_GetIconSize(ImageBalls.Handle(), &size, &ballHeight);
    const int rowHeight = item.rcItem.bottom - item.rcItem.top;
    ImageList_Draw(ImageBalls.Handle(), ball, dc, item.rcItem.left + Scale(4),
                   item.rcItem.top + (rowHeight - size) / 2, ILD_TRANSPARENT);
    RECT text = item.rcItem;
    text.left += Scale(4) + size + Scale(5);
    std::wstring caption = ListServices.Item(row);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    UINT flags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    if (GetWindowLongW(ListServices.Handle(), GWL_EXSTYLE) & WS_EX_RTLREADING) flags |= DT_RTLREADING | DT_RIGHT;
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text, flags);
  }
  if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &item.rcItem);
  if (oldFont) SelectObject(dc, oldFont);
  return true;
}

void TMainForm::OpenActionExecute() {
  if (IsIconic(Handle())) ShowWindow(Handle(), SW_RESTORE);
  Show();
  BringToFront();
}

void TMainForm::StartPageActionExecute() {
  std::wstring addressTemplate = ResourceStrings().GetString(kStartPageTemplateKey, kStartPageTemplateFallback);
  std::wstring address = StartPageAddress(addressTemplate, _model->JavaPort());
  if (ShellOpen) ShellOpen(Handle(), address);
}

void TMainForm::CloseActionExecute() { Application().Terminate(); }

void TMainForm::SettingsActionExecute() {
  if (!_settingsForm) {
    TSettingsFormOptions options;
    options.Places = SettingsPlaces;
    if (options.Places.ManagerFolder.empty()) options.Places.ManagerFolder = _options.Folder;
    options.SetCheckInterval = [this](int seconds) { _model->SetCheckIntervalSeconds(seconds); };
    options.RefreshMainWindow = [this] {
      // The connector may name another keystore now.
      _model->RequestCertificateReading();
      if (Visible()) OnShow();
    };
    options.Certificate = [this] { return CertificateNotice(); };
    // The dumps' workers reach their dialog through the host link, so the manager's end silences them.
    options.CreateHeapDump = [this](TForm& dialog) {
      THeapDumpOptions dump;
      dump.Host = &_model->Host;
      ButtonCreateHeapDumpClick(dialog, dump);
    };
    options.CreateThreadDump = [this](TForm& dialog) {
      THeapDumpOptions dump;
      dump.Host = &_model->Host;
      ButtonCreateThreadDumpClick(dialog, dump);
    };
    _settingsForm = std::make_unique<TSettingsForm>(_instance, Handle(), std::move(options));
  }
  if (_settingsForm->Visible())
    _settingsForm->Focus();
  else
    _settingsForm->Show();
}

void TMainForm::ServerDetailsActionExecute() {
  if (!_serverDetailsForm) _serverDetailsForm = std::make_unique<TServerDetailsForm>(_instance, Handle(), *_model);
  if (_serverDetailsForm->Visible()) {
    _serverDetailsForm->RefreshDetails();
    _serverDetailsForm->Focus();
  } else {
    _serverDetailsForm->Show();
  }
}

void TMainForm::OpenLogsActionExecute() {
  // The folder may have gone since the menu opened.
  const std::wstring folder = ServerLogsFolder(_options.Folder);
  if (IsFolder(folder) && ShellOpen) ShellOpen(Handle(), folder);
}

void TMainForm::BackupActionExecute() {
  if (!_operationDialog) throw TError(L"The service control dialog does not exist.");
  RunBackupCommand(*_operationDialog, _options.Folder, ListServices.Count() > 0 ? ListServices.Item(0) : L"",
                   &_model->Operations, &_model->Host);
}

void TMainForm::LinkServiceCommands() {
  StartButton.OnClick = [this] { StartButtonClick(); };
  StopButton.OnClick = [this] { StopButtonClick(); };
  RestartButton.OnClick = [this] { RestartButtonClick(); };
  InstallButton.OnClick = [this] { InstallButtonClick(); };
  StartAction.OnExecute = [this] { StartActionExecute(); };
  StopAction.OnExecute = [this] { StopActionExecute(); };
  RestartAction.OnExecute = [this] { RestartActionExecute(); };
}

void TMainForm::StartButtonClick() { RunServiceStart(ListServices.ItemIndex()); }
void TMainForm::StopButtonClick() { RunServiceStop(ListServices.ItemIndex()); }
void TMainForm::RestartButtonClick() { RunServiceRestart(ListServices.ItemIndex()); }
// The tray menu's commands act on the server.
void TMainForm::StartActionExecute() { RunServiceStart(0); }
void TMainForm::StopActionExecute() { RunServiceStop(0); }
void TMainForm::RestartActionExecute() { RunServiceRestart(0); }

void TMainForm::ReloadJavaPort() { _model->ReloadJavaPort(); }

void TMainForm::RunServiceStartOrStop(int row, bool start) {
  if (row < 0 || row >= kManagedServiceCount) return;
  if (!_operationDialog) throw TError(L"The service control dialog does not exist.");
  ::RunServiceStartOrStop(*_model, *_operationDialog, row, ListServices.Item(row), start);
}

void TMainForm::RunServiceStart(int row) { RunServiceStartOrStop(row, true); }
void TMainForm::RunServiceStop(int row) { RunServiceStartOrStop(row, false); }

void TMainForm::RunServiceRestart(int row) {
  if (row < 0 || row >= kManagedServiceCount) return;
  if (!_operationDialog) throw TError(L"The service control dialog does not exist.");
  RunServiceRestartOf(*_model, *_operationDialog, row, ListServices.Item(row));
}

void TMainForm::InstallButtonClick() {
  const int row = ListServices.ItemIndex();
  const wchar_t* script = row == 0   ? InstallContract::kInstallServerServiceScript
                          : row == 1 ? InstallContract::kInstallDatabaseServiceScript
                                     : nullptr;
  if (!script) return;
  const std::wstring batch = _options.Folder + script;
  InstallButton.SetEnabled(false);
  Application().ProcessMessages();
  // The batch relies on its own folder as the current one.
  const std::wstring folder = batch.substr(0, batch.find_last_of(L'\\') + 1);
  if (!SetCurrentDirectoryW(folder.c_str())) ThrowLastError(L"SetCurrentDirectoryW", folder);
  // Quoted: an unquoted path with a blank ("C:\Program Files\...") would first run a "C:\Program.exe". The wait
  // keeps dispatching messages, so the window stays painted and the installer's stop event can end the manager.
  TWinUtils::WinExec32AndWait(L"\"" + batch + L"\"", SW_HIDE,
                              [](HANDLE process) { return Application().WaitDispatching(process); });
  if (Application().Terminated()) return;
  InstallButton.SetEnabled(true);
  RefreshServiceStatus();
}

void TMainForm::AboutActionExecute() {
  if (!_aboutForm) _aboutForm = std::make_unique<TAboutForm>(_instance, Handle());
  if (_aboutForm->Visible()) {
    _aboutForm->Focus();
    return;
  }
  try {
    _aboutForm->Show();
  } catch (const std::exception&) {
    _aboutForm->Focus();
  }
}
