#pragma once
// The progress dialog shown modally while a service is started, stopped or restarted (and during a backup).
#include <windows.h>

#include <string>

#include "Forms.h"
#include "resources/ServiceControlFormIds.h"

class TServiceControlForm : public TForm {
public:
  // Owned by `owner` (the main window).
  TServiceControlForm(HINSTANCE instance, HWND owner);

  // The operation code of the operation the dialog shows now.
  std::wstring Guid;

  TAnimate Video{*this, L"Video", IDC_SVC_VIDEO};
  TLabel LabelCaption{*this, L"LabelCaption", IDC_SVC_LABEL_CAPTION};
  TLabel LabelSvcName{*this, L"LabelSvcName", IDC_SVC_LABEL_SVC_NAME};
  TButton ButtonClose{*this, L"ButtonClose", IDC_SVC_BUTTON_CLOSE};
};

// The progress dialog of the running manager (set at start-up).
extern TServiceControlForm* ServiceControlForm;
