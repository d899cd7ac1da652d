// The planted faults of planted.h.
#include "qel/numerics/tests/entry/planted/planted.h"

#include <vector>

#include "qel/core/detail/Entry.h"

namespace qel {

TPlanted::TPlanted(TComponent* AOwner) : TComponent(AOwner) {
  detail::Entry(0, [&] { return FSize = 1; });
}

TPlanted::TPlanted(TComponent* AOwner, int Size) {
  // The base is left to its default constructor, so the owner first learns of the object through
  // JoinOwner, which runs inside the entry. The size is set last, once the owner has the object.
  detail::Entry(0, [&] {
    JoinOwner(AOwner);
    return FSize = Size;
  });
}

TPlanted::~TPlanted() { FSize = 0; }

int TPlanted::Opened(int n) {
  return detail::Entry(-1, [&] { return Step(n); });
}

int TPlanted::NoEntry(int n) { return Step(n) + FSize; }

int TPlanted::AllocatesFirst(int n) {
  const std::vector<int> v(static_cast<size_t>(n), 1);
  return detail::Entry(-1, [&] { return static_cast<int>(v.size()) + FSize; });
}

int TPlanted::Accessor() const { return FSize; }
int TPlanted::PrefixOne() const { return FSize + 1; }
int TPlanted::PrefixTwo() const { return FSize + 2; }
int TPlanted::Helper(int n) { return Step(n) + 1; }
int TPlanted::Guarded(int n) { return Step(n) + 2; }
// Kept out of line, so that Opened, NoEntry, Helper and Guarded each keep a real call to it.
__attribute__((noinline)) int TPlanted::Step(int n) { return n * FSize; }

}  // namespace qel
