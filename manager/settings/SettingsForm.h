#pragma once
// The settings dialog: a tree selects one of four pages (the server, the database, the Java machine, the manager);
// OK checks the entered values and saves each to its place, or, in a manager that is not elevated, starts the
// elevated manager with the dialog open. Created once by the main window and reused for the rest of the run.
#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Forms.h"
#include "StaticColours.h"
#include "Handles.h"
#include "resources/SettingsFormIds.h"
#include "connector/JavaPort.h"
#include "model/CertificateNotice.h"
#include "settings/SettingsLogic.h"

class TChooseJDKForm;

struct TSettingsFormOptions {
  TSettingsPlaces Places;
  // Whether the manager runs elevated; TUACUtils::IsElevated unless replaced.
  std::function<bool()> IsElevated;
  // Starts the manager elevated with the parameters given, the dialog as owner; TUACUtils::RunElevated unless
  // replaced.
  std::function<void(const std::wstring& parameters, HWND owner)> RunElevated;
  // After a save that changed the check interval: the new interval in seconds, as stored.
  std::function<void(int seconds)> SetCheckInterval;
  // After every successful save: the main window refreshes itself when it is visible.
  std::function<void()> RefreshMainWindow;
  // What the manager says about the server certificate now (the model's reading); nothing when not given.
  std::function<TCertificateNotice()> Certificate;
  // The "Create Heap Dump" button's command, given the dialog (the heap dump's ButtonCreateHeapDumpClick).
  std::function<void(TForm& dialog)> CreateHeapDump;
  // The "Create Thread Dump" button's command, given the dialog (the thread dump's ButtonCreateThreadDumpClick).
  std::function<void(TForm& dialog)> CreateThreadDump;
};

// The controls of the pages: a page shows its controls when it is the active page and each control's own
// visibility says so; a control's own visibility is kept while its page is hidden.
class TSettingsPages {
public:
  void AddPage(std::vector<TControl*> controls) { _pages.push_back(std::move(controls)); }
  int Count() const { return static_cast<int>(_pages.size()); }
  int Active() const { return _active; }
  void SetActive(int index);
  // Reads each control's visibility from its window (the design state) once the window exists.
  void TakeDesignVisibility();
  bool OwnVisible(const TControl& control) const;
  void SetOwnVisible(TControl& control, bool visible);

private:
  void Apply(TControl& control, int page) const;
  std::vector<std::vector<TControl*>> _pages;
  std::map<const TControl*, bool> _visible;
  int _active = -1;
};

class TSettingsForm : public TForm {
public:
  TSettingsForm(HINSTANCE instance, HWND owner, TSettingsFormOptions options = {});
  ~TSettingsForm() override;

  TTreeView TreeMenu{*this, L"TreeMenu", IDC_SETTINGS_TREE_MENU};
  TLabel CaptionPanel{*this, L"CaptionPanel", IDC_SETTINGS_CAPTION_PANEL};
  TPanel TntTabSheet1{*this, L"TntTabSheet1", IDC_SETTINGS_SHEET1};
  TCheckBox CheckWebServiceAutostart{*this, L"CheckWebServiceAutostart", IDC_SETTINGS_CHECK_WEB_SERVICE_AUTOSTART};
  TLabel LabelWebServicenotInstalled{*this, L"LabelWebServicenotInstalled",
                                     IDC_SETTINGS_LABEL_WEB_SERVICE_NOT_INSTALLED};
  TLabel LabelWebServerPort{*this, L"LabelWebServerPort", IDC_SETTINGS_LABEL_WEB_SERVER_PORT};
  TEdit EditWebServerPort{*this, L"EditWebServerPort", IDC_SETTINGS_EDIT_WEB_SERVER_PORT};
  TCheckBox CheckHttpsEnabled{*this, L"CheckHttpsEnabled", IDC_SETTINGS_CHECK_HTTPS_ENABLED};
  TLabel LabelHttpsPort{*this, L"LabelHttpsPort", IDC_SETTINGS_LABEL_HTTPS_PORT};
  TEdit EditHttpsPort{*this, L"EditHttpsPort", IDC_SETTINGS_EDIT_HTTPS_PORT};
  // The server certificate's end of validity beside the secure port: plain while more than 30 days are left, in
  // red (the warning label) from then on or when the keystore gives no date.
  TLabel LabelCertificate{*this, L"LabelCertificate", IDC_SETTINGS_LABEL_CERTIFICATE};
  TLabel LabelCertificateWarning{*this, L"LabelCertificateWarning", IDC_SETTINGS_LABEL_CERTIFICATE_WARNING};
  TButton ButtonCreateHeapDump{*this, L"ButtonCreateHeapDump", IDC_SETTINGS_BUTTON_CREATE_HEAP_DUMP};
  TCheckBox CheckDebugMode{*this, L"CheckDebugMode", IDC_SETTINGS_CHECK_DEBUG_MODE};
  TLabel TntLabel1{*this, L"TntLabel1", IDC_SETTINGS_TNTLABEL1};
  TPanel TntTabSheet2{*this, L"TntTabSheet2", IDC_SETTINGS_SHEET2};
  TCheckBox CheckMySQLAutoStart{*this, L"CheckMySQLAutoStart", IDC_SETTINGS_CHECK_MYSQL_AUTOSTART};
  TLabel LabelMySqlNotInstalled{*this, L"LabelMySqlNotInstalled", IDC_SETTINGS_LABEL_MYSQL_NOT_INSTALLED};
  TPanel TntTabSheet3{*this, L"TntTabSheet3", IDC_SETTINGS_SHEET3};
  TLabel LabelJavaMaxMem{*this, L"LabelJavaMaxMem", IDC_SETTINGS_LABEL_JAVA_MAX_MEM};
  TEdit EditJavaMaxMem{*this, L"EditJavaMaxMem", IDC_SETTINGS_EDIT_JAVA_MAX_MEM};
  TGroupBox GroupBox{*this, L"GroupBox", IDC_SETTINGS_GROUP_BOX};
  TLabel TntLabel4{*this, L"TntLabel4", IDC_SETTINGS_TNTLABEL4};
  TLabel LabelJDKPath{*this, L"LabelJDKPath", IDC_SETTINGS_LABEL_JDK_PATH};
  TLabel TntLabel3{*this, L"TntLabel3", IDC_SETTINGS_TNTLABEL3};
  TMemo MemoJDKInfo{*this, L"MemoJDKInfo", IDC_SETTINGS_MEMO_JDK_INFO};
  TButton ChangeJDKButton{*this, L"ChangeJDKButton", IDC_SETTINGS_CHANGE_JDK_BUTTON};
  TLabel TntLabel2{*this, L"TntLabel2", IDC_SETTINGS_TNTLABEL2};
  TPanel TntTabSheet4{*this, L"TntTabSheet4", IDC_SETTINGS_SHEET4};
  TCheckBox CheckManagerAutostart{*this, L"CheckManagerAutostart", IDC_SETTINGS_CHECK_MANAGER_AUTOSTART};
  TLabel LabelCheckInterval{*this, L"LabelCheckInterval", IDC_SETTINGS_LABEL_CHECK_INTERVAL};
  TEdit EditCheckInterval{*this, L"EditCheckInterval", IDC_SETTINGS_EDIT_CHECK_INTERVAL};
  TPanel LanguagePanel{*this, L"LanguagePanel", IDC_SETTINGS_LANGUAGE_PANEL};
  TLabel LabelManagerLanguage{*this, L"LabelManagerLanguage", IDC_SETTINGS_LABEL_MANAGER_LANGUAGE};
  TComboBox ComboManagerLanguage{*this, L"ComboManagerLanguage", IDC_SETTINGS_COMBO_MANAGER_LANGUAGE};
  TButton OkButton{*this, L"OkButton", IDC_SETTINGS_OK_BUTTON};
  TButton CancelButton{*this, L"CancelButton", IDC_SETTINGS_CANCEL_BUTTON};
  TButton ButtonCreateThreadDump{*this, L"ButtonCreateThreadDump", IDC_SETTINGS_BUTTON_CREATE_THREAD_DUMP};
  TCheckBox CheckServerRecovery{*this, L"CheckServerRecovery", IDC_SETTINGS_CHECK_SERVER_RECOVERY};
  TCheckBox CheckScheduledBackup{*this, L"CheckScheduledBackup", IDC_SETTINGS_CHECK_SCHEDULED_BACKUP};
  TEdit EditBackupTime{*this, L"EditBackupTime", IDC_SETTINGS_EDIT_BACKUP_TIME};
  TLabel LabelBackupKeep{*this, L"LabelBackupKeep", IDC_SETTINGS_LABEL_BACKUP_KEEP};
  TEdit EditBackupKeep{*this, L"EditBackupKeep", IDC_SETTINGS_EDIT_BACKUP_KEEP};
  TLabel LabelBackupNextRun{*this, L"LabelBackupNextRun", IDC_SETTINGS_LABEL_BACKUP_NEXT_RUN};

  // The pages behind the tree, in tree order.
  TSettingsPages Pages;
  // The Java page shows the runtime information (or its probe is under way).
  bool FJDKInfoLoaded = false;
  // Runs with each chooser the Change button makes, before it is shown (tests answer it from here).
  std::function<void(TChooseJDKForm&)> OnChooserCreated;

  // The handlers and routines, under their names.
  void TreeMenuClick();
  void TreeMenuChange() { TreeMenuClick(); }
  void CheckHttpsEnabledClick();
  // The time and the count of the scheduled backup can be edited only while its box is checked.
  void CheckScheduledBackupClick();
  void OkButtonClick();
  void ChangeJDKButtonClick();
  void TntTabSheet3Show();
  void ButtonCreateHeapDumpClick();
  void ButtonCreateThreadDumpClick();
  void LoadSettings();
  bool ValidateSettings();
  bool SaveSettings();
  void ApplySettings();
  void DisableEditing();

  // Selects the tree item of a page, which shows the page.
  void SelectPage(int index);
  // What the controls hold now.
  TSettingsInput Input() const;
  const TSettingsPlaces& Places() const { return _places; }

protected:
  void OnCreate() override;
  void OnLayOut() override;
  void OnShow() override;
  void OnCommand(int id, int code) override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

private:
  void FillControls();
  // The certificate labels beside the secure port, from the notice.
  void ShowCertificate(const TCertificateNotice& notice);
  int SelectedTreeIndex() const;
  TControl* FieldControl(TSettingsField field);

  HINSTANCE _instance;
  TSettingsFormOptions _options;
  TSettingsPlaces _places;
  bool _elevated = false;
  // Lets a probe that ends after the dialog is gone know it; checked on the interface thread.
  std::shared_ptr<int> _alive = std::make_shared<int>(0);
  TUniqueGdi _captionFont;
  TUniqueGdi _boldFont;
  TStaticColours _staticColours;
};
