#pragma once
// The manager's main window: machine identity, the two managed services with their controls, the status bar, the
// tray icon with its menu, and the actions the buttons and the menu share. The members below are its components
// in component order (the order language templates list them in).
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "Forms.h"
#include "StaticColours.h"
#include "model/CertificateNotice.h"
#include "model/ManagerHost.h"
#include "model/ManagerModel.h"
#include "resources/MainFormIds.h"
#include "settings/SettingsLogic.h"

class TAboutForm;
class TServerDetailsForm;
class TSettingsForm;

struct TMainFormOptions {
  // False leaves out the threads the creation handler starts (for tests that only need the window).
  bool StartBackgroundThreads = true;
  // The manager's folder, ending with a backslash: the `images` folder and "..\tomcat\conf\server.xml" are found
  // from it. Empty: the model's folder, or the executable's folder when the window makes its own model.
  std::wstring Folder;
  // What the manager knows, shared with its threads; null: the window makes a model of its own (tests).
  TManagerModel* Model = nullptr;
};

class TMainForm : public TForm, public TManagerHost {
public:
  explicit TMainForm(HINSTANCE instance, TMainFormOptions options = {});
  TMainForm(HINSTANCE instance, bool startBackgroundThreads)
      : TMainForm(instance, TMainFormOptions{startBackgroundThreads, {}, nullptr}) {}
  ~TMainForm() override;

  // Set at creation: the process token is elevated.
  bool ApplicationElevated = false;
  // The settings switch was given and the settings dialog has not been opened for it yet.
  bool NeedToShowSettingsForm = false;

  // The service states, the check interval, the connector record and the operations' mark.
  TManagerModel& Model() const { return *_model; }
  // The progress dialog the service commands and the backup show (TServiceControlForm); set at start-up.
  void SetOperationDialog(TOperationDialog* dialog) { _operationDialog = dialog; }

  // Opens an address in the browser or a folder in the file browser, owned by a window. ShellExecuteW with
  // "open" unless replaced (tests capture the address here).
  std::function<void(HWND owner, const std::wstring& address)> ShellOpen;

  // The About box once it has been opened.
  TAboutForm* AboutForm() const { return _aboutForm.get(); }
  // The settings dialog once it has been opened, and where it finds the settings (tests point it at their own
  // places before it opens; an empty manager folder is the main window's).
  TSettingsForm* SettingsForm() const { return _settingsForm.get(); }
  TSettingsPlaces SettingsPlaces;

  TShape Shape{*this, L"Shape", IDC_MAIN_SHAPE, RGB(31, 83, 146)};
  TLabel TntLabel4{*this, L"TntLabel4", IDC_MAIN_TNTLABEL4};
  TPanel Panel1{*this, L"Panel1", IDC_MAIN_PANEL1};
  TLabel TntLabel8{*this, L"TntLabel8", IDC_MAIN_TNTLABEL8};
  TMemo MemoIPAddresses{*this, L"MemoIPAddresses", IDC_MAIN_MEMO_IP_ADDRESSES};
  TLabel TntLabel7{*this, L"TntLabel7", IDC_MAIN_TNTLABEL7};
  TEdit EditHost{*this, L"EditHost", IDC_MAIN_EDIT_HOST};
  TListBox ListServices{*this, L"ListServices", IDC_MAIN_LIST_SERVICES};
  TPanel PanelServiceControls{*this, L"PanelServiceControls", IDC_MAIN_PANEL_SERVICE_CONTROLS};
  TSpeedButton StartButton{*this, L"StartButton", IDC_MAIN_START_BUTTON};
  TSpeedButton StopButton{*this, L"StopButton", IDC_MAIN_STOP_BUTTON};
  TSpeedButton RestartButton{*this, L"RestartButton", IDC_MAIN_RESTART_BUTTON};
  TLabel StartLabel{*this, L"StartLabel", IDC_MAIN_START_LABEL};
  TLabel StopLabel{*this, L"StopLabel", IDC_MAIN_STOP_LABEL};
  TLabel RestartLabel{*this, L"RestartLabel", IDC_MAIN_RESTART_LABEL};
  TPanel PanelServiceInstall{*this, L"PanelServiceInstall", IDC_MAIN_PANEL_SERVICE_INSTALL};
  TLabel LabelNoService{*this, L"LabelNoService", IDC_MAIN_LABEL_NO_SERVICE};
  TButton InstallButton{*this, L"InstallButton", IDC_MAIN_INSTALL_BUTTON};
  TButton BackupButton{*this, L"BackupButton", IDC_MAIN_BACKUP_BUTTON};
  TButton SettingsButton{*this, L"SettingsButton", IDC_MAIN_SETTINGS_BUTTON};
  TStatusBar StatusBar{*this, L"StatusBar", IDC_MAIN_STATUS_BAR};
  TTrayIcon TrayIcon{*this, L"TrayIcon"};

  // The tray menu; its items come before the actions, which give them their captions.
  TPopupMenu PopupMenu{*this, L"PopupMenu"};
  TMenuItem OpenMI{*this, L"OpenMI"};
  TMenuItem StartPageMI{*this, L"StartPageMI"};
  TMenuItem SeparatorMI1{*this, L"SeparatorMI1", L"-"};
  TMenuItem StartMI{*this, L"StartMI"};
  TMenuItem StopMI{*this, L"StopMI"};
  TMenuItem RestartMI{*this, L"RestartMI"};
  TMenuItem SettingsMI{*this, L"SettingsMI"};
  TMenuItem FullControlMI{*this, L"FullControlMI"};
  TMenuItem BackupMI{*this, L"BackupMI"};
  TMenuItem AboutMI{*this, L"AboutMI"};
  TMenuItem SeparatorMI2{*this, L"SeparatorMI2", L"-"};
  TMenuItem CloseMI{*this, L"CloseMI"};

  TImageList ImageBalls{*this, L"ImageBalls", 16, 16, ILC_COLOR24 | ILC_MASK};
  TImageList UACImageList{*this, L"UACImageList", 16, 16};

  TAction OpenAction{*this, L"OpenAction", L"Open Service Manager"};
  TAction StartPageAction{*this, L"StartPageAction", L"Start Page"};
  TAction StartAction{*this, L"StartAction", L"Start Quorbin Server"};
  TAction StopAction{*this, L"StopAction", L"Stop Quorbin Server"};
  TAction RestartAction{*this, L"RestartAction", L"Restart Quorbin Server"};
  TAction CloseAction{*this, L"CloseAction", L"Exit"};
  TAction SettingsAction{*this, L"SettingsAction", L"Settings..."};
  TAction AboutAction{*this, L"AboutAction", L"About..."};
  TAction BackupAction{*this, L"BackupAction", L"Backup Data"};
  TAction FullControlAction{*this, L"FullControlAction", L"Admin Mode", 0};
  // Added after the others, so a language template lists them last. The item sits after Backup Data in the menu.
  TMenuItem OpenLogsMI{*this, L"OpenLogsMI"};
  TAction OpenLogsAction{*this, L"OpenLogsAction", L"Open Logs Folder"};
  // Added after Open Logs Folder, and after it in the menu as well.
  TMenuItem ServerDetailsMI{*this, L"ServerDetailsMI"};
  TAction ServerDetailsAction{*this, L"ServerDetailsAction", L"Server Details..."};

  // The commands of the actions.
  void OpenActionExecute();
  void StartPageActionExecute();
  void CloseActionExecute();
  void SettingsActionExecute();
  void AboutActionExecute();
  void BackupActionExecute();
  // Opens the server's logs folder ("..\tomcat\logs" beside the manager's folder) in the file browser; nothing
  // when it is not a folder.
  void OpenLogsActionExecute();
  // Opens the Server Details window (or brings it to the front); also a double click on the server's row.
  void ServerDetailsActionExecute();
  // The Server Details window once it has been opened.
  TServerDetailsForm* ServerDetailsForm() const { return _serverDetailsForm.get(); }

  void FullControlActionExecute();

  // The restricted mode's disabling step: the service commands and the backup.
  void DisableServiceControls();
  // Puts the system's small shield icon into UACImageList as image 0, the picture of FullControlAction.
  void LoadShieldIcon();

  // Shows the latest polled states: the tray tooltip when the server's state changed and, while the window is
  // visible, the status bar, the balls, the panel of the selected service and its buttons. Interface thread only.
  void RefreshServiceStatus();
  // After each poll, beside the refresh, also while the window is hidden: a balloon "%s has stopped." by the tray
  // icon when the server, seen running before, is now stopped or gone and the poll is not quiet (an operation of
  // the manager may have caused it; see TPollQuietness). Interface thread only. True when it showed the balloon.
  bool ServerStopNotice(bool quietPoll);
  // After each poll as well: a balloon "%s is not answering." once when the status monitor turned the running
  // server's state to not answering (a click on it opens the window), when `show` allows a balloon. Interface
  // thread only. True when it showed the balloon.
  bool ServerAnswerNotice(bool show = true);
  // What the window and the tray say about the server certificate now: nothing while the connector record has
  // no secure connector.
  TCertificateNotice CertificateNotice() const;
  // After each poll without a stop notice: the certificate's balloon, once a day from 30 days before its end.
  void CertificateBalloon();
  // The status text of a running server, from the model's connector record.
  std::wstring GetRunningOnPortsText() const;
  // A click on the service list: the display follows the selected row.
  void ComboServicesChange();
  // The tray menu opens: its service actions follow the server's latest state and the elevation, Open Logs Folder
  // whether the logs folder exists.
  void PopupMenuPopup();

  // Service commands: the buttons act on the selected row, the tray menu's actions on the server (row 0).
  void StartButtonClick();
  void StopButtonClick();
  void RestartButtonClick();
  void StartActionExecute();
  void StopActionExecute();
  void RestartActionExecute();
  // Runs the selected row's installation batch and waits for it, keeping the window answering meanwhile.
  void InstallButtonClick();
  // Start, stop and restart of a row's service with the progress dialog (ServiceControlForm); each returns when
  // the dialog closes. Any row other than 0 and 1 does nothing.
  void RunServiceStart(int row);
  void RunServiceStop(int row);
  void RunServiceRestart(int row);
  // Reads the connector record from server.xml into the model again.
  void ReloadJavaPort();

  // What the status monitor asks of the window (TManagerHost).
  void ShowTrayImage(int index) override;
  void ShowPoll(bool quietPoll) override;

protected:
  void OnCreate() override;
  void OnShow() override;
  void OnActivate() override;
  bool OnCloseQuery() override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
  void OnLayOut() override;

private:
  // The links, items, fonts and positions the window has before its creation handler runs.
  void LinkDesignState();
  void LayOutControls();
  // Gives the start, stop and restart picture buttons their accessible names for the selected service.
  void NamePictureButtons(const std::wstring& service);
  // The creation handler, in its order: tray images, picture files, service state slots, connector record,
  // start-up switches, elevation, and last the background thread.
  void TntFormCreate();
  void LoadPictures(const std::wstring& imagesFolder);
  bool ListServicesDrawItem(const DRAWITEMSTRUCT& item);
  // WM_SYSCOMMAND: minimise hides, restore shows. True when the command is taken here.
  bool WinMsgsHandler(WPARAM command);
  // Binds the service buttons and actions to their commands.
  void LinkServiceCommands();
  void RunServiceStartOrStop(int row, bool start);

  HINSTANCE _instance;
  TMainFormOptions _options;
  std::unique_ptr<TManagerModel> _ownModel;
  TManagerModel* _model;
  TOperationDialog* _operationDialog = nullptr;
  std::unique_ptr<TAboutForm> _aboutForm;
  std::unique_ptr<TSettingsForm> _settingsForm;
  std::unique_ptr<TServerDetailsForm> _serverDetailsForm;
  // Inside the show handler, before the window is visible.
  bool _showing = false;
  // A poll has seen the server running since the last stop (ServerStoppedByItself).
  bool _serverWasRunning = false;
  // The last refresh showed the server as running but not answering.
  bool _shownNotAnswering = false;
  // The tray tooltip: the server state's text (changed only when the state changes) and the text shown.
  std::wstring _trayStateHint;
  std::wstring _trayHint;
  // The folder LoadPictures took picture files from, and the DPI it loaded the pictures for (0: not yet).
  std::wstring _imagesFolder;
  UINT _picturesDpi = 0;
  TUniqueGdi _titleFont;
  TUniqueGdi _boldFont;
  TStaticColours _staticColours;
};

