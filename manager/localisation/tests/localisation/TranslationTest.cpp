/*
 * Tests that TranslateForm and the language template use the same keys: form class name, then
 * component name, then an item index or "Hint". TKindsForm holds one control of each kind on a
 * dialog template. The tests cover which kinds take texts from the table, how selections and
 * untranslated items are kept, the order and form of the template lines, and how the built-in
 * table translates the main window and progress dialog.
 */
#include <gtest/gtest.h>

#include "Application.h"
#include "Forms.h"
#include "KindsFormIds.h"
#include "TestSupport.h"
#include "TextEncoding.h"
#include "app/MainForm.h"
#include "app/ServiceControlForm.h"
#include "localisation/Language.h"
#include "localisation/MessageTexts.h"
#include "localisation/ResourceStrings.h"

namespace {

// One control of each kind, with design texts set in the constructor, so each key rule can be
// checked on its own.
class TKindsForm : public TForm {
public:
  TKindsForm() : TForm(L"TKindsForm") {
    // The application is initialised before the form is created from its template.
    Application().Initialize();
    CreateFromTemplate(GetModuleHandleW(nullptr), IDD_KINDS_FORM);
    for (auto text : {L"c0", L"c1"}) Combo.AddItem(text);
    for (auto text : {L"l0", L"l1", L"l2"}) List.AddItem(text);
    Tree.AddNode(Tree.AddNode(-1, L"t0"), L"t1");
    Tree.AddNode(-1, L"t2");
    Speed.SetHint(L"speed hint");
    Check.SetHint(L"check hint");
    // The menu item takes its caption from this action, which the tests check both after
    // translation and in the template.
    Item.SetAction(&Action);
  }
  TLabel Label{*this, L"Label", IDC_KINDS_LABEL};
  TButton Button{*this, L"Button", IDC_KINDS_BUTTON};
  TBitBtn Bit{*this, L"Bit", IDC_KINDS_BITBTN};
  TSpeedButton Speed{*this, L"Speed", IDC_KINDS_SPEED};
  TCheckBox Check{*this, L"Check", IDC_KINDS_CHECK};
  TRadioGroup Radio{*this, L"Radio", IDC_KINDS_RADIO};
  TGroupBox Group{*this, L"Group", IDC_KINDS_GROUP};
  TComboBox Combo{*this, L"Combo", IDC_KINDS_COMBO};
  TListBox List{*this, L"List", IDC_KINDS_LIST};
  TTreeView Tree{*this, L"Tree", IDC_KINDS_TREE};
  TEdit Edit{*this, L"Edit", IDC_KINDS_EDIT};
  TPanel Panel{*this, L"Panel", IDC_KINDS_PANEL};
  // No line in the translation test's file names this control, so its design text must stay.
  TLabel Unkeyed{*this, L"Unkeyed", IDC_KINDS_UNKEYED};
  TMenuItem Item{*this, L"Item"};
  TAction Action{*this, L"Action", L"action"};
};

// ASSERT_TRUE in a void helper ends only this helper. The calling test still goes on to translate.
void Load(TResourceStrings& table, const std::string& bytes) {
  TTempDir dir;
  WriteBytes(dir / L"t.lng", bytes);
  ASSERT_TRUE(table.LoadFromFile(dir / L"t.lng"));
}

std::vector<std::string> TemplateLines() {
  TTempDir dir;
  SaveLanguageTemplate(dir / L"temp.lng");
  std::string bytes = ReadBytes(dir / L"temp.lng");
  std::vector<std::string> lines;
  size_t start = 0;
  // Lines are split only at CR LF. Anything after the last CR LF is left unsplit, and the check
  // below catches it.
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(bytes.substr(start, end - start));
  EXPECT_EQ(start, bytes.size()) << "every line ends with CR LF";
  return lines;
}

}  // namespace

TEST(Translation, EveryKindTakesItsTextsFromItsKeys) {
  TKindsForm form;
  // Selections are set before translation to check they survive the item texts being replaced.
  form.List.SetItemIndex(2);
  form.Combo.SetItemIndex(1);
  TResourceStrings table;
  Load(table,
      "TKindsForm=Arten\r\nTKindsFormLabel=Etikett\r\nTKindsFormButton=Knopf\r\nTKindsFormBit=Bild\r\n"
      "TKindsFormSpeed=Schnell\r\nTKindsFormSpeedHint=Schnellhinweis\r\nTKindsFormCheck=Haken\r\n"
      "TKindsFormCheckHint=Hakenhinweis\r\nTKindsFormRadio=Radio\r\nTKindsFormGroup=Gruppe\r\n"
      "TKindsFormCombo0=K0\r\nTKindsFormCombo1=K1\r\nTKindsFormList0=L0\r\nTKindsFormList2=L2\r\n"
      "TKindsFormTree0=B0\r\nTKindsFormTree1=B1\r\nTKindsFormTree2=B2\r\nTKindsFormEdit=nein\r\n"
      "TKindsFormPanel=nein\r\nTKindsFormAction=Aktion\r\n");
  table.TranslateForm(form);

  EXPECT_EQ(form.Caption(), L"Arten");
  EXPECT_EQ(form.Label.Caption(), L"Etikett");
  EXPECT_EQ(form.Button.Caption(), L"Knopf");
  EXPECT_EQ(form.Bit.Caption(), L"Bild");
  EXPECT_EQ(form.Speed.Caption(), L"Schnell");
  EXPECT_EQ(form.Speed.Hint(), L"Schnellhinweis");
  EXPECT_EQ(form.Check.Caption(), L"Haken");
  EXPECT_EQ(form.Check.Hint(), L"Hakenhinweis");
  EXPECT_EQ(form.Radio.Caption(), L"Radio");
  EXPECT_EQ(form.Group.Caption(), L"Gruppe");
  EXPECT_EQ(form.Combo.Item(0), L"K0");
  EXPECT_EQ(form.Combo.Item(1), L"K1");
  EXPECT_EQ(form.Combo.ItemIndex(), 1);
  EXPECT_EQ(form.List.Item(0), L"L0");
  EXPECT_EQ(form.List.Item(1), L"l1");  // no key: the design text stays
  EXPECT_EQ(form.List.Item(2), L"L2");
  EXPECT_EQ(form.List.ItemIndex(), 2);
  EXPECT_EQ(form.Tree.NodeText(0), L"B0");
  EXPECT_EQ(form.Tree.NodeText(1), L"B1");
  EXPECT_EQ(form.Tree.NodeText(2), L"B2");
  // Edit and Panel have entries in the file, but these kinds are never translated.
  EXPECT_EQ(form.Edit.Caption(), L"");  // kinds without texts of their own are left alone
  EXPECT_EQ(form.Panel.Caption(), L"panel");
  EXPECT_EQ(form.Unkeyed.Caption(), L"unkeyed");
  EXPECT_EQ(form.Action.Caption(), L"Aktion");
  EXPECT_EQ(form.Item.Caption(), L"Aktion");  // the menu item follows its action
}

TEST(Translation, TemplateListsFormsInOrderWithTheTemplateDifferences) {
  auto before = Application().Forms();
  // The template lists every existing form, so a form left over from another test would add lines.
  ASSERT_TRUE(before.empty()) << "another test left a form behind";
  TKindsForm form;
  // The line break goes into the template unescaped, so this text spans two lines.
  form.Bit.SetCaption(L"line\r\nbreak");
  std::vector<std::string> expected = {
      "TKindsForm=Kinds",
      "TKindsFormLabel=label",
      "TKindsFormButton=button",
      "TKindsFormBit=line",  // a text with a line break spans two lines, and a bitmap button comes twice
      "break",
      "TKindsFormBit=line",
      "break",
      "TKindsFormSpeed=",
      "TKindsFormSpeedHint=speed hint",
      "TKindsFormCheck=check",  // no hint line for a check box
      "TKindsFormRadio=radio",
      "TKindsFormGroup=group",
      "TKindsFormCombo0=c0",
      "TKindsFormCombo1=c1",
      "TKindsFormList0=l0",
      "TKindsFormList1=l1",
      "TKindsFormList2=l2",
      "TKindsFormTree0=t0",
      "TKindsFormTree1=t1",
      "TKindsFormTree2=t2",
      "TKindsFormUnkeyed=unkeyed",
      "TKindsFormItem=action",
      "TKindsFormAction=action",
  };
  // After the forms, the messages whose built-in and default texts are one, each with that text.
  std::vector<std::string> lines = TemplateLines();
  // The template holds the form lines followed by one line per template message.
  ASSERT_EQ(lines.size(), expected.size() + std::size(kTemplateMessageTexts));
  for (size_t i = 0; i < std::size(kTemplateMessageTexts); ++i)
    EXPECT_EQ(lines[expected.size() + i], WideToUtf8(std::wstring(kTemplateMessageTexts[i].Key) + L"=" +
                                                     kTemplateMessageTexts[i].Text));
  // Cuts the message lines off, so the rest can be compared with the expected form lines.
  lines.resize(expected.size());
  EXPECT_EQ(lines, expected);
}

TEST(Translation, BuiltInTableOnTheMainWindowAndTheProgressDialog) {
  LoadBuiltInStrings();
  TMainForm mainForm(GetModuleHandleW(nullptr), false);
  TServiceControlForm progress(GetModuleHandleW(nullptr), mainForm.Handle());
  mainForm.ListServices.SetItemIndex(1);
  ResourceStrings().TranslateAllForms();

  EXPECT_EQ(mainForm.Caption(), L"Ostrel Server Manager");
  EXPECT_EQ(mainForm.TntLabel4.Caption(), L"Ostrel Server Manager");
  EXPECT_EQ(mainForm.TntLabel7.Caption(), L"Host");
  EXPECT_EQ(mainForm.ListServices.Item(0), L"Ostrel Server");
  EXPECT_EQ(mainForm.ListServices.Item(1), L"PostgreSQL Server");
  EXPECT_EQ(mainForm.ListServices.ItemIndex(), 1);
  EXPECT_EQ(mainForm.StartLabel.Caption(), L"Start");
  EXPECT_EQ(mainForm.BackupButton.Caption(), L"Backup Data");
  // The button has its own entry; the action and its menu item keep the action's text.
  EXPECT_EQ(mainForm.SettingsButton.Caption(), L"Settings");
  // The button's own entry gives "Settings", while the action keeps "Settings..." and passes it to
  // its menu item.
  EXPECT_EQ(mainForm.SettingsAction.Caption(), L"Settings...");
  EXPECT_EQ(mainForm.SettingsMI.Caption(), L"Settings...");
  // Menu items come before the actions and take the translated captions from them.
  EXPECT_EQ(mainForm.OpenMI.Caption(), L"Open Server Manager");
  EXPECT_EQ(mainForm.StartMI.Caption(), L"Start Ostrel Server");
  EXPECT_EQ(mainForm.AboutMI.Caption(), L"About");
  EXPECT_EQ(mainForm.FullControlMI.Caption(), L"Admin Mode");
  // No entry: the design text stays.
  EXPECT_EQ(mainForm.LabelNoService.Caption(), L"Service is not installed");
  EXPECT_EQ(mainForm.StatusBar.Caption(), L"Nobody here");

  EXPECT_EQ(progress.Caption(), L"Service Control");
  EXPECT_EQ(progress.ButtonClose.Caption(), L"Close");
  EXPECT_EQ(progress.LabelSvcName.Caption(), L"and here too");

  // The settings button no longer follows its action.
  mainForm.SettingsAction.SetCaption(L"Options...");
  EXPECT_EQ(mainForm.SettingsButton.Caption(), L"Settings");
  EXPECT_EQ(mainForm.SettingsMI.Caption(), L"Options...");
}
