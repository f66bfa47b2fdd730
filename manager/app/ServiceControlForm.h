#pragma once
// The progress dialog shown modally while a service is started, stopped or restarted (and during a backup).
//
// Operations share the one dialog through operation codes: a command takes the dialog over with a new code
// (TakeOver), gives the code to its worker and shows the dialog (ShowOperation); the worker changes or closes the
// dialog only through ChangeLabels and CloseIfCurrent, which do nothing once another operation holds the dialog.
// All of these run on the interface thread (workers reach them through TApplication::Synchronize).
#include <windows.h>

#include <optional>
#include <string>

#include "Forms.h"
#include "model/ManagerHost.h"
#include "resources/ServiceControlFormIds.h"

class TServiceControlForm : public TForm, public TOperationDialog {
public:
  // Owned by `owner` (the main window).
  TServiceControlForm(HINSTANCE instance, HWND owner);

  // The operation code of the operation the dialog shows now.
  std::wstring Guid;

  // Takes the dialog over for a new operation and gives its code: a showing of another operation is closed,
  // the code is stored in Guid and the caption and the two lines are set. When the command came while a showing
  // runs (from the tray menu, say), that showing goes on for the new operation.
  std::wstring TakeOver(const std::wstring& caption, const std::wstring& line,
                        const std::wstring& serviceName) override;
  // Shows the dialog modally until it is closed, with the clip playing. Returns at once when the operation's
  // close came before the showing began, or when a showing already runs (it serves the new operation).
  void ShowOperation() override;
  // Sets the caption and the first line (and the service line, when given) if the dialog holds `code`.
  bool ChangeLabels(const std::wstring& code, const std::wstring& caption, const std::wstring& line,
                    const std::optional<std::wstring>& serviceName = std::nullopt) override;
  // Closes the dialog if it holds `code`; true when it did.
  bool CloseIfCurrent(const std::wstring& code) override;
  // The service line (LabelSvcName) as it reads now.
  std::wstring ServiceLine() const override { return LabelSvcName.Caption(); }

  TAnimate Video{*this, L"Video", IDC_SVC_VIDEO};
  TLabel LabelCaption{*this, L"LabelCaption", IDC_SVC_LABEL_CAPTION};
  TLabel LabelSvcName{*this, L"LabelSvcName", IDC_SVC_LABEL_SVC_NAME};
  TButton ButtonClose{*this, L"ButtonClose", IDC_SVC_BUTTON_CLOSE};

protected:
  void OnCreate() override;
  void OnShow() override;
  bool OnCloseQuery() override;

private:
  HINSTANCE _instance;
  // The current operation was closed before its showing began.
  bool _closedEarly = false;
};

