#pragma once
// What a form owns by name, and the actions its controls and menu items share. A component registers itself with
// its form when it is constructed, so the declaration order of a form's members is its component order.
#include <functional>
#include <string>
#include <vector>

class TForm;
class TAction;

// Anything a form owns by name.
class TComponent {
public:
  TComponent(TForm& owner, std::wstring name);
  virtual ~TComponent() = default;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  const std::wstring& Name() const { return _name; }
  TForm& Owner() const { return _owner; }

private:
  TForm& _owner;
  std::wstring _name;
};

// A control or menu item that an action can drive. Linking takes over the action's caption, enabled state,
// visibility and image index. Later, enabled state, visibility and image index always follow the action; the
// caption follows only while the client's caption equals the action's.
class TActionClient {
public:
  virtual ~TActionClient();
  virtual std::wstring Caption() const = 0;
  virtual void SetCaption(const std::wstring& caption) = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual void SetImageIndex(int) {}

  TAction* Action() const { return _action; }
  void SetAction(TAction* action);
  // The linked action's Execute, or OnClick when there is no action.
  void Click();
  std::function<void()> OnClick;

private:
  friend class TAction;
  TAction* _action = nullptr;
};

// An action: a command with a caption, enabled state, visibility and image index shared by its clients.
class TAction : public TComponent {
public:
  TAction(TForm& owner, std::wstring name, std::wstring caption, int imageIndex = -1);
  ~TAction() override;

  const std::wstring& Caption() const { return _caption; }
  // Clients whose caption equals the current one follow; an unchanged caption changes nothing.
  void SetCaption(const std::wstring& caption);
  bool Enabled() const { return _enabled; }
  void SetEnabled(bool enabled);
  bool Visible() const { return _visible; }
  void SetVisible(bool visible);
  int ImageIndex() const { return _imageIndex; }
  void SetImageIndex(int index);

  std::function<void()> OnExecute;
  void Execute();

private:
  friend class TActionClient;
  std::wstring _caption;
  bool _enabled = true;
  bool _visible = true;
  int _imageIndex;
  std::vector<TActionClient*> _clients;
};
