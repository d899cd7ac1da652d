// Object and component model: TObject, TPersistent with Assign/AssignTo,
// TComponent with owner, name and owned components, and notify events.
//
// Owners: a component's AOwner may be nullptr; an owner deletes what it owns,
// a component without one is the caller's to delete.
// Threads: one owner at a time (an owner and its components together).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel/platform/Exceptions.h"
#include "qel/platform/Types.h"

namespace qel {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = default;
  TObject& operator=(const TObject&) = default;
  virtual ~TObject() = default;
  // The class name without namespace ("TStringList").
  std::string ClassName() const;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TPersistent : public TObject {
 public:
  // Copies Source into this object.  The default asks Source->AssignTo(this);
  // when neither side knows the other, EConvertError "Cannot assign a <A> to a <B>".
  virtual void Assign(const TPersistent* Source);

 protected:
  virtual void AssignTo(TPersistent* Dest) const;
  [[noreturn]] void AssignError(const TPersistent* Source) const;

  // The setter pattern: stores Value in Field and tells whether it changed, so
  // a setter reads `if (SetField(FColor, Value)) Changed();`.
  template <class T, class V>
  static bool SetField(T& Field, V&& Value) {
    if (Field == Value) return false;
    Field = std::forward<V>(Value);
    return true;
  }
};

enum TComponentStateItem : uint8_t { csLoading, csReading, csWriting, csDestroying, csDesigning };
using TComponentState = TSet<TComponentStateItem>;

// A component with an owner.  The owner deletes its components in its destructor;
// deleting a component removes it from its owner first.
class TAliveToken;

class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return FName; }
  // A name is empty or an identifier and unique among the owner's components;
  // otherwise EComponentError.
  void SetName(const std::string& NewName);
  TComponent* Owner() const { return FOwner; }
  int32_t ComponentCount() const { return static_cast<int32_t>(FComponents.size()); }
  TComponent* Components(int32_t Index) const;
  TComponent* FindComponent(std::string_view AName) const;
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);
  TComponentState ComponentState() const { return FComponentState; }
  // For hosts and tests that simulate the form designer.
  void SetDesigning(bool Value);
  int32_t Tag() const { return FTag; }
  void SetTag(int32_t Value) { FTag = Value; }

  // ---- loading, in place of reading components from a form file ----
  // A component created with a loading (or designing) owner starts loading
  // (or designing) too.  BeginLoad puts this component and the components it
  // owns, at any depth, into the loading state; EndLoad ends it: Loaded runs
  // for every loading component, the owned ones (in creation order, each after
  // its own) before their owner.
  void BeginLoad();
  void EndLoad();

 protected:
  // A component without an owner yet, for a class whose constructor does
  // its first steps before the owner takes it (JoinOwner), so that a failure
  // there is the class's own (the numerical library opens its entry first).
  TComponent() = default;
  // What TComponent(AOwner) does: AOwner (nullptr: none) takes this new
  // component, which starts loading or designing where AOwner does.
  void JoinOwner(TComponent* AOwner);

  TComponentState FComponentState;
  // Runs once loading ends; the base clears csLoading.  Overrides call the
  // base first.
  virtual void Loaded();

 private:
  friend class TAliveToken;
  TComponent* FOwner = nullptr;
  std::string FName;
  // Made by the first TAliveToken; false once the destructor runs.
  mutable std::shared_ptr<bool> FAlive;
  std::vector<TComponent*> FComponents;
  int32_t FTag = 0;
};

// Tells whether a component still exists.  Code that calls out to a handler
// which may delete the component (an OnChange or OnClick that frees its
// sender, or the form holding it) takes a token first and asks it after the
// call, before it touches the component again:
//   TAliveToken alive(this);
//   Change();
//   if (!alive) return;
// A token also remembers a component that may go away on its own (a label's
// FocusControl).  A token of nullptr is never alive.  Tokens are cheap to copy;
// the first one of a component allocates its shared flag.
class TAliveToken {
 public:
  TAliveToken() = default;
  explicit TAliveToken(const TComponent* Component);
  bool Alive() const { return FAlive && *FAlive; }
  explicit operator bool() const { return Alive(); }

 private:
  std::shared_ptr<const bool> FAlive;
};

// "Component "<Name>": <reason>", the form of every component error message.
std::string ComponentMessage(const TComponent* Component, std::string_view Reason);

}  // namespace qel
