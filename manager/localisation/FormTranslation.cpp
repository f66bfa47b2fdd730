#include <functional>

#include "Application.h"
#include "CmdLineSwitch.h"
#include "Forms.h"
#include "localisation/Language.h"
#include "localisation/MessageTexts.h"
#include "localisation/ResourceStrings.h"

namespace {

// One text of a form as the table sees it: its key, and how to read and replace it.
struct TFormText {
  std::wstring key;
  std::function<std::wstring()> get;
  std::function<void(const std::wstring&)> set;
};

enum class TPurpose { Translation, Template };

// The texts of one component, by the kinds it is (each kind tested separately, in this order). Translation and
// template differ in two places: a check box's hint is translated but has no template line, and a speed button's
// caption and hint are both.
void ComponentTexts(const std::wstring& formClass, TComponent& component, TPurpose purpose,
                    const std::function<void(const TFormText&)>& visit) {
  const std::wstring key = formClass + component.Name();
  auto caption = [&](auto& item) {
    visit({key, [&item] { return item.Caption(); }, [&item](const std::wstring& text) { item.SetCaption(text); }});
  };
  auto hint = [&](TControl& control) {
    visit({key + L"Hint", [&control] { return control.Hint(); },
           [&control](const std::wstring& text) { control.SetHint(text); }});
  };
  if (auto* label = dynamic_cast<TLabel*>(&component)) caption(*label);
  if (auto* button = dynamic_cast<TButton*>(&component)) caption(*button);
  if (auto* bitBtn = dynamic_cast<TBitBtn*>(&component)) caption(*bitBtn);
  if (auto* speedButton = dynamic_cast<TSpeedButton*>(&component)) {
    caption(*speedButton);
    hint(*speedButton);
  }
  if (auto* checkBox = dynamic_cast<TCheckBox*>(&component)) {
    caption(*checkBox);
    if (purpose == TPurpose::Translation) hint(*checkBox);
  }
  if (auto* action = dynamic_cast<TAction*>(&component)) caption(*action);
  if (auto* radioGroup = dynamic_cast<TRadioGroup*>(&component)) caption(*radioGroup);
  if (auto* groupBox = dynamic_cast<TGroupBox*>(&component)) caption(*groupBox);
  if (auto* menuItem = dynamic_cast<TMenuItem*>(&component)) caption(*menuItem);
  if (auto* items = dynamic_cast<TItemsControl*>(&component)) {
    // Replacing an item keeps the selection in the layer; it is restored here as well, as the table promises it.
    int selected = items->ItemIndex();
    for (int i = 0, count = items->Count(); i < count; ++i)
      visit({key + std::to_wstring(i), [items, i] { return items->Item(i); },
             [items, i](const std::wstring& text) { items->SetItem(i, text); }});
    if (purpose == TPurpose::Translation && items->ItemIndex() != selected) items->SetItemIndex(selected);
  }
  if (auto* tree = dynamic_cast<TTreeView*>(&component)) {
    for (int i = 0, count = tree->NodeCount(); i < count; ++i)
      visit({key + std::to_wstring(i), [tree, i] { return tree->NodeText(i); },
             [tree, i](const std::wstring& text) { tree->SetNodeText(i, text); }});
  }
}

}  // namespace

void TResourceStrings::TranslateForm(TForm& form) const {
  // One table for the whole form, even if it is replaced meanwhile.
  auto entries = Current();
  auto lookup = [&](const std::wstring& key, const std::wstring& current) {
    const std::wstring* value = entries->Find(key);
    return value ? *value : current;
  };
  form.SetCaption(lookup(form.ClassName(), form.Caption()));
  for (TComponent* component : form.Components())
    ComponentTexts(form.ClassName(), *component, TPurpose::Translation,
                   [&](const TFormText& text) { text.set(lookup(text.key, text.get())); });
}

void TResourceStrings::TranslateAllForms() const {
  // A copy: translating must not depend on the list staying as it is.
  std::vector<TForm*> forms = Application().Forms();
  for (TForm* form : forms) TranslateForm(*form);
}

void SaveLanguageTemplate(const std::wstring& fileName) {
  std::vector<std::wstring> lines;
  for (TForm* form : Application().Forms()) {
    lines.push_back(form->ClassName() + L"=" + form->Caption());
    for (TComponent* component : form->Components())
      ComponentTexts(form->ClassName(), *component, TPurpose::Template,
                     [&](const TFormText& text) { lines.push_back(text.key + L"=" + text.get()); });
  }
  for (const TMessageText& message : kTemplateMessageTexts) lines.push_back(std::wstring(message.Key) + L"=" + message.Text);
  WriteAnsiLines(fileName, lines);
}

std::wstring MessageText(const TMessageText& message) { return ResourceStrings().GetString(message.Key, message.Text); }

bool HandleTemplateSwitch() {
  if (!FindCmdLineSwitch(L"lang_dumpx")) return false;
  Application().ShowMainForm = false;
  SaveLanguageTemplate(ExecutableFolder() + L"temp.lng");
  Application().Terminate();
  return true;
}
