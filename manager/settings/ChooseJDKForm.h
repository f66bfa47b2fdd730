#pragma once
// The JRE/JDK chooser: a runtime folder, what its java.exe says about itself, and its VM type. OK writes the
// chosen jvm.dll into the Procrun "Jvm" value (lower-cased). Made for one showing by the settings dialog.
#include <windows.h>

#include <string>
#include <vector>

#include "Forms.h"
#include "resources/ChooseJDKFormIds.h"
#include "settings/SettingsLogic.h"

class TChooseJDKForm : public TForm {
public:
  // Places: the manager's folder (vmtest.jar, the default runtime "..\jre") and the Procrun key.
  TChooseJDKForm(HINSTANCE instance, HWND owner, const TSettingsPlaces& places);
  ~TChooseJDKForm() override;

  TLabel TntLabel1{*this, L"TntLabel1", IDC_CHOOSE_JDK_TNTLABEL1};
  TEdit EditJDKPath{*this, L"EditJDKPath", IDC_CHOOSE_JDK_EDIT_JDK_PATH};
  TButton ButtonChooseDir{*this, L"ButtonChooseDir", IDC_CHOOSE_JDK_BUTTON_CHOOSE_DIR};
  TLabel TntLabel3{*this, L"TntLabel3", IDC_CHOOSE_JDK_TNTLABEL3};
  TPanel Panel1{*this, L"Panel1", IDC_CHOOSE_JDK_PANEL1};
  TMemo MemoJDKInfo{*this, L"MemoJDKInfo", IDC_CHOOSE_JDK_MEMO_JDK_INFO};
  TLabel TntLabel2{*this, L"TntLabel2", IDC_CHOOSE_JDK_TNTLABEL2};
  TComboBox ComboJVM{*this, L"ComboJVM", IDC_CHOOSE_JDK_COMBO_JVM};
  TButton DefaultButton{*this, L"DefaultButton", IDC_CHOOSE_JDK_DEFAULT_BUTTON};
  TButton OkButton{*this, L"OkButton", IDC_CHOOSE_JDK_OK_BUTTON};
  TButton CancelButton{*this, L"CancelButton", IDC_CHOOSE_JDK_CANCEL_BUTTON};
  TTimer Timer1{*this, L"Timer1", 15};

  // The handlers, under their names.
  void Timer1Timer();
  void EditJDKPathChange();
  void ButtonChooseDirClick();
  void DefaultButtonClick();
  void OkButtonClick();
  void EnableControls(bool enabled);

  // The lower-cased folders of ComboJVM's items, in the same order.
  const std::vector<std::wstring>& DllPaths() const { return _dllPath; }
  bool JDKFound() const { return _JDKFound; }
  // Sets the path text; the change runs the probe.
  void SetPath(const std::wstring& path);

protected:
  void OnCreate() override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;
  void OnCommand(int id, int code) override;

private:
  TSettingsPlaces _places;
  std::vector<std::wstring> _dllPath;
  bool _JDKFound = false;
  bool _quietChange = false;  // a path set without running its change event
};
