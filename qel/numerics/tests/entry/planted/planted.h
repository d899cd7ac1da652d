// A small library with faults planted for check_entries.py: the test
// qelnum_entry_check_finds_planted_faults runs the check on it and wants
// exactly the findings of planted.expected.
#pragma once

#include "qel/platform/Classes.h"

namespace qel {

class TPlanted : public TComponent {
 public:
  // Fault: the owner's list takes the object before the entry opens.
  explicit TPlanted(TComponent* AOwner);
  // Right: the entry first, the owner inside it.
  TPlanted(TComponent* AOwner, int Size);
  // Fault: no hold of the cancellation.
  ~TPlanted() override;

  // Right.
  int Opened(int n);
  // Fault: no entry at all.
  int NoEntry(int n);
  // Fault: storage taken before the entry opens.
  int AllocatesFirst(int n);
  // Exempt by its name.
  int Accessor() const;
  // Faults: an exemption by a prefix of their names covers neither.
  int PrefixOne() const;
  int PrefixTwo() const;

 protected:
  // Fault: exempt as private, but a subclass may call it.
  int Helper(int n);
  // Fault: exempt as protected.
  int Guarded(int n);

 private:
  // Right: exempt as private, and private.
  int Step(int n);

  int FSize = 0;
};

}  // namespace qel
