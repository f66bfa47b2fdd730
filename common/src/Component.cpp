/*
 * Ties components to their form and links action clients and actions in both directions: each
 * client holds its action and each action lists its clients. Changes to an action therefore reach
 * every client, and destroying either side unlinks it from the other.
 */
#include "Component.h"

#include <algorithm>
#include <utility>

#include "Form.h"

TComponent::TComponent(TForm& owner, std::wstring name) : _owner(owner), _name(std::move(name)) {
  owner.AddComponent(*this);
}

TActionClient::~TActionClient() { SetAction(nullptr); }

void TActionClient::SetAction(TAction* action) {
  // Linking the same action again returns early, so a client never appears twice in the action's
  // list.
  if (_action == action) return;
  if (_action) std::erase(_action->_clients, this);
  _action = action;
  if (!action) return;
  action->_clients.push_back(this);
  SetCaption(action->Caption());
  SetEnabled(action->Enabled());
  SetVisible(action->Visible());
  SetImageIndex(action->ImageIndex());
}

void TActionClient::Click() {
  if (_action)
    _action->Execute();
  else if (OnClick)
    OnClick();
}

TAction::TAction(TForm& owner, std::wstring name, std::wstring caption, int imageIndex)
    : TComponent(owner, std::move(name)), _caption(std::move(caption)), _imageIndex(imageIndex) {}

TAction::~TAction() {
  // Clears each client's pointer, so a client destroyed later does not reach back into this freed
  // action.
  for (TActionClient* client : _clients) client->_action = nullptr;
}

void TAction::SetCaption(const std::wstring& caption) {
  if (caption == _caption) return;
  std::wstring old = std::exchange(_caption, caption);
  for (TActionClient* client : _clients)
    if (client->Caption() == old) client->SetCaption(caption);
}

void TAction::SetEnabled(bool enabled) {
  _enabled = enabled;
  for (TActionClient* client : _clients) client->SetEnabled(enabled);
}

void TAction::SetVisible(bool visible) {
  _visible = visible;
  for (TActionClient* client : _clients) client->SetVisible(visible);
}

void TAction::SetImageIndex(int index) {
  _imageIndex = index;
  for (TActionClient* client : _clients) client->SetImageIndex(index);
}

void TAction::Execute() {
  if (OnExecute) OnExecute();
}
