#pragma once
// The manager's main window: machine identity, the two managed services with their controls, the status bar, the
// tray icon with its menu, and the actions the buttons and the menu share. The members below are its components
// in component order (the order language templates list them in).
#include <windows.h>

#include "Forms.h"
#include "resources/MainFormIds.h"

class TMainForm : public TForm {
public:
  // `startBackgroundThreads` false leaves out the threads the creation handler starts (for tests that only need
  // the window and its texts).
  explicit TMainForm(HINSTANCE instance, bool startBackgroundThreads = true);

  // Set at creation: the process token is elevated.
  bool ApplicationElevated = false;
  // The settings switch was given and the settings dialog has not been opened for it yet.
  bool NeedToShowSettingsForm = false;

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

  TImageList ImageBalls{*this, L"ImageBalls", 16, 16};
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

protected:
  void OnCreate() override;

private:
  // The links and items the window has before its creation handler runs.
  void LinkDesignState();
  // The creation handler: reads the start-up switches and, last, starts the background threads.
  void TntFormCreate();

  bool _startBackgroundThreads;
};

// The main window of the running manager (set at start-up).
extern TMainForm* MainForm;
