#pragma once
// The heap-dump progress dialog: a line of text, the busy clip and a Close button, shown modally while a heap dump
// is taken and archived. Created on first use, owned by the settings dialog, reused afterwards. The string table
// is not applied to it: the caption and the line are set for each operation.
#include <windows.h>

#include <string>

#include "Forms.h"
#include "model/ManagerHost.h"
#include "resources/HeapDumpFormIds.h"

// As the dumps' workers see it (TOperationDialog): taken over with the caption and the line of an operation and a
// new code, shown modally, changed and closed only while it holds the worker's code. It has no service line.
class THeapDumpForm : public TForm, public TOperationDialog {
public:
  // Owned by `owner` (the settings dialog).
  THeapDumpForm(HINSTANCE instance, HWND owner);

  // The operation code of the operation the dialog shows now.
  std::wstring Guid;

  TLabel LabelCaption{*this, L"LabelCaption", IDC_HEAP_LABEL_CAPTION};
  TAnimate Video{*this, L"Video", IDC_HEAP_VIDEO};
  TButton ButtonClose{*this, L"ButtonClose", IDC_HEAP_BUTTON_CLOSE};

  void ButtonCloseClick();

  std::wstring TakeOver(const std::wstring& caption, const std::wstring& line,
                        const std::wstring& serviceName) override;
  void ShowOperation() override { ShowModal(); }
  bool ChangeLabels(const std::wstring& code, const std::wstring& caption, const std::wstring& line,
                    const std::optional<std::wstring>& serviceName = std::nullopt) override;
  bool CloseIfCurrent(const std::wstring& code) override;
  std::wstring ServiceLine() const override { return {}; }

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
