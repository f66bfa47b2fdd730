#include "app/MainForm.h"

#include <initializer_list>

#include "Application.h"
#include "CmdLineSwitch.h"
#include "app/StopWaitingThread.h"

TMainForm* MainForm = nullptr;

TMainForm::TMainForm(HINSTANCE instance, bool startBackgroundThreads)
    : TForm(L"TMainForm"), _startBackgroundThreads(startBackgroundThreads) {
  for (TControl* child : std::initializer_list<TControl*>{&TntLabel8, &MemoIPAddresses, &TntLabel7, &EditHost})
    Panel1.AddChild(*child);
  for (TControl* child : std::initializer_list<TControl*>{&StartButton, &StopButton, &RestartButton, &StartLabel,
                                                         &StopLabel, &RestartLabel})
    PanelServiceControls.AddChild(*child);
  PanelServiceInstall.AddChild(LabelNoService);
  PanelServiceInstall.AddChild(InstallButton);

  for (TMenuItem* item : {&OpenMI, &StartPageMI, &SeparatorMI1, &StartMI, &StopMI, &RestartMI, &SettingsMI,
                          &FullControlMI, &BackupMI, &AboutMI, &SeparatorMI2, &CloseMI})
    PopupMenu.Add(*item);
  OpenMI.Default = true;
  TrayIcon.PopupMenu = &PopupMenu;

  CreateFromTemplate(instance, IDD_MAIN_FORM);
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
  AboutMI.SetAction(&AboutAction);
  CloseMI.SetAction(&CloseAction);
  BackupButton.SetAction(&BackupAction);
  SettingsButton.SetAction(&SettingsAction);
  StartAction.SetEnabled(false);
  StopAction.SetEnabled(false);
  RestartAction.SetEnabled(false);

  // Rows of 24 pixels, whatever the font (the template's measuring runs before the form is bound).
  SendMessageW(ListServices.Handle(), LB_SETITEMHEIGHT, 0, 24);
  ListServices.AddItem(L"Quorbin Server");
  ListServices.AddItem(L"MySQL Server");
}

void TMainForm::TntFormCreate() {

  if (FindCmdLineSwitch(L"background")) Application().ShowMainForm = false;
  ListServices.SetItemIndex(0);
  NeedToShowSettingsForm = FindCmdLineSwitch(L"settings");

  if (_startBackgroundThreads) TStopWaitingThread::Create();
}
