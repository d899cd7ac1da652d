/*
 * Implements the object base: readable class names, assignment that either side may handle, and a
 * tree of owned components. FComponents and FOwner are two ends of one link, changed together by
 * InsertComponent and RemoveComponent, and destruction relies on that link to empty the list.
 * Loading is a state flag spread down the tree by BeginLoad and cleared from the leaves upward by
 * EndLoad. A shared flag lets tokens outlive the component they watch.
 */
#include "qel/platform/Classes.h"

#include <algorithm>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

#include "qel/platform/SysUtils.h"

namespace qel {

std::string TObject::ClassName() const {
  int status = 0;
  // __cxa_demangle returns a malloc'ed buffer, hence std::free as the deleter. If demangling
  // fails, the raw typeid name is used instead.
  std::unique_ptr<char, void (*)(void*)> dem(abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status),
                                             std::free);
  std::string name = status == 0 && dem ? dem.get() : typeid(*this).name();
  const size_t colons = name.rfind("::");
  // Skips both colons: in "qel::TStringList" they are found at 3, so the name starts at 5.
  return colons == std::string::npos ? name : name.substr(colons + 2);
}

void TPersistent::Assign(const TPersistent* Source) {
  if (Source) {
    Source->AssignTo(this);
  } else {
    AssignError(nullptr);
  }
}

// Reached when the source class does not know the destination either. The error is raised on Dest,
// so the message names this object as the source and Dest as the target.
void TPersistent::AssignTo(TPersistent* Dest) const { Dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* Source) const {
  const std::string src = Source ? Source->ClassName() : std::string("nil");
  throw EConvertError("Cannot assign a " + src + " to a " + ClassName());
}

// ---- component -------------------------------------------------------------------

TAliveToken::TAliveToken(const TComponent* Component) {
  if (!Component) return;
  // The flag is created on first demand and then shared, so later tokens of the same component see
  // the same bool.
  if (!Component->FAlive) Component->FAlive = std::make_shared<bool>(true);
  FAlive = Component->FAlive;
}

TComponent::TComponent(TComponent* AOwner) { JoinOwner(AOwner); }

void TComponent::JoinOwner(TComponent* AOwner) {
  if (!AOwner) return;
  // Insertion sets FOwner, and the owner's loading and designing flags are then copied, so a
  // component created during a load is also reached by the owner's EndLoad.
  AOwner->InsertComponent(this);
  if (AOwner->FComponentState.Contains(csLoading)) FComponentState.Include(csLoading);
  if (AOwner->FComponentState.Contains(csDesigning)) FComponentState.Include(csDesigning);
}

TComponent::~TComponent() {
  // Tokens must read false before the children are deleted, since code run by their destructors
  // may ask them.
  if (FAlive) *FAlive = false;
  FComponentState.Include(csDestroying);
  // Children remove themselves from FComponents while they are deleted.
  while (!FComponents.empty()) {
    // Deleting the last child makes its destructor call RemoveComponent on this owner, which
    // shortens the list and lets the loop end. Children go in reverse order of the list.
    TComponent* c = FComponents.back();
    delete c;
  }
  if (FOwner) FOwner->RemoveComponent(this);
}

namespace {
// Accepts ASCII letters, digits and underscore, with no leading digit: "_a1" passes, "2x" does
// not. The empty check must precede s[0].
bool IsIdentifier(std::string_view s) {
  if (s.empty()) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!alpha(s[0])) return false;
  return std::all_of(s.begin() + 1, s.end(), [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}
}  // namespace

// Both checks run before FName is written, so a rejected name leaves the old one in place.
void TComponent::SetName(const std::string& NewName) {
  if (NewName == FName) return;
  if (!NewName.empty() && !IsIdentifier(NewName))
    throw EComponentError("'" + NewName + "' is not a valid component name");
  if (!NewName.empty() && FOwner) {
    TComponent* other = FOwner->FindComponent(NewName);
    // Finding this component itself is no clash; it happens when SameText matches the new name
    // with its current one.
    if (other && other != this) throw EComponentError("A component named " + NewName + " already exists");
  }
  FName = NewName;
}

TComponent* TComponent::Components(int32_t Index) const {
  if (Index < 0 || Index >= ComponentCount())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FComponents[static_cast<size_t>(Index)];
}

TComponent* TComponent::FindComponent(std::string_view AName) const {
  if (AName.empty()) return nullptr;
  for (TComponent* c : FComponents)
    if (SameText(c->Name(), AName)) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->FOwner == this) return;
  // Leaving the old owner first keeps the component in a single list, so two owners never both
  // delete it.
  if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
}

// Only unlinks: the component is not deleted and, without an owner, becomes the caller's to
// delete. One that is not in the list is ignored.
void TComponent::RemoveComponent(TComponent* AComponent) {
  auto it = std::find(FComponents.begin(), FComponents.end(), AComponent);
  if (it == FComponents.end()) return;
  FComponents.erase(it);
  AComponent->FOwner = nullptr;
}

void TComponent::SetDesigning(bool Value) {
  if (Value) FComponentState.Include(csDesigning);
  else FComponentState.Exclude(csDesigning);
}

// ---- loading ----------------------------------------------------------------------

void TComponent::BeginLoad() {
  FComponentState.Include(csLoading);
  // Descendants need the flag too, because EndLoad skips owned components that lack it.
  for (TComponent* c : FComponents) c->BeginLoad();
}

void TComponent::EndLoad() {
  // By index: a Loaded may create components (they join the end) or delete
  // its own.
  for (size_t i = 0; i < FComponents.size(); ++i)
    if (FComponents[i]->FComponentState.Contains(csLoading)) FComponents[i]->EndLoad();
  // Checked after the owned components, so their loading ends even when this one is not loading
  // itself.
  if (!FComponentState.Contains(csLoading)) return;
  Loaded();
  // Clears the flag even if an override of Loaded did not call the base.
  FComponentState.Exclude(csLoading);
}

void TComponent::Loaded() { FComponentState.Exclude(csLoading); }

// A null component gives an empty name between the quotes.
std::string ComponentMessage(const TComponent* Component, std::string_view Reason) {
  std::string msg = "Component \"";
  if (Component) msg += Component->Name();
  msg += "\": ";
  msg.append(Reason);
  return msg;
}

}  // namespace qel
