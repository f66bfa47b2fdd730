#pragma once
// The heap-dump progress dialog: a line of text, the busy clip and a Close button, shown modally while a heap dump
// is taken and archived. Created on first use, owned by the settings dialog, reused afterwards. The string table
// is not applied to it: the caption and the line are set for each operation.
#include <windows.h>

#include <string>

#include "Forms.h"
#include "resources/HeapDumpFormIds.h"

class THeapDumpForm : public TForm {
public:
  // Owned by `owner` (the settings dialog).
  THeapDumpForm(HINSTANCE instance, HWND owner);

  // The operation code of the operation the dialog shows now.
  std::wstring Guid;

  TLabel LabelCaption{*this, L"LabelCaption", IDC_HEAP_LABEL_CAPTION};
  TAnimate Video{*this, L"Video", IDC_HEAP_VIDEO};
  TButton ButtonClose{*this, L"ButtonClose", IDC_HEAP_BUTTON_CLOSE};

  void ButtonCloseClick();

protected:
  void OnCreate() override;
  void OnShow() override;
  bool OnCloseQuery() override;

private:
  void TntFormCreate();
  void TntFormShow();
  void TntFormClose();

  HINSTANCE _instance;
};
