// Data sharing between charts: the UseDataOf groups and the propagation of
// the item counters to the other members.

#include <algorithm>
#include <memory>
#include <vector>

#include "qel/charts/Qel_rchart.h"
#include "qel/platform/Forms.h"

namespace qel {

namespace {

constexpr size_t kMaxDataUsers = 4;

void Refuse(const char* Text) { MessageDlg(Text, mtInformation, {mbOK}, 0); }

}  // namespace

TCustomRChart* TCustomRChart::DataUsers(int32_t Index) const {
  return Index >= 0 && Index < DataUsersNum() ? FDataUsers[static_cast<size_t>(Index)] : nullptr;
}

void TCustomRChart::SetUseDataOf(TCustomRChart* Value) {
  if (Value == this) {
    Refuse("RChart: Cannot share data with myself");
    return;
  }
  if (!FDataUsers.empty()) {
    Refuse("RChart: Cannot use foreign data. Other RCharts are using my own data.");
    return;
  }
  if (Value == FUseDataOf) return;
  if (!Value) {
    LeaveDataSharing(true);
    StyleChanged(this);
    return;
  }
  // An owner is never a user, so the target has no owner of its own; it is
  // not this chart either, as this chart has no users.
  TCustomRChart* target = Value->FUseDataOf ? Value->FUseDataOf : Value;
  if (target->FDataUsers.size() >= kMaxDataUsers) {
    Refuse("RChart: Max. number of data shares exceeded");
    return;
  }
  if (FUseDataOf) FUseDataOf->RemoveDataUser(this);
  FUseDataOf = target;
  TakeDataStateOf(*target);
  target->FDataUsers.push_back(this);
  StyleChanged(this);
}

void TCustomRChart::RemoveDataUser(TCustomRChart* User) {
  const auto it = std::find(FDataUsers.begin(), FDataUsers.end(), User);
  if (it != FDataUsers.end()) FDataUsers.erase(it);
}

void TCustomRChart::LeaveDataSharing(bool KeepCopy) {
  if (FUseDataOf) {
    FUseDataOf->RemoveDataUser(this);
    FUseDataOf = nullptr;
    if (KeepCopy) FData = std::make_shared<TrcDataStore>(*FData);
  }
  for (TCustomRChart* user : FDataUsers) {
    user->FUseDataOf = nullptr;
    user->FData = std::make_shared<TrcDataStore>(*user->FData);
  }
  FDataUsers.clear();
}

void TCustomRChart::TakeDataStateOf(const TCustomRChart& Src) {
  if (FData != Src.FData) FData = Src.FData;
  FNumChartItems = Src.FNumChartItems;
  FLastElemOnShow = Src.FLastElemOnShow;
  FItemCount = Src.FItemCount;
}

void TCustomRChart::ShareDataState() {
  if (TCustomRChart* owner = FUseDataOf) {
    owner->TakeDataStateOf(*this);
    for (TCustomRChart* user : owner->FDataUsers)
      if (user != this) user->TakeDataStateOf(*this);
  }
  for (TCustomRChart* user : FDataUsers) user->TakeDataStateOf(*this);
}

}  // namespace qel
