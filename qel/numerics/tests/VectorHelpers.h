// Shared helpers of the vector tests: building a vector from a list, reading
// its values, and watching its events.
#pragma once

#include <initializer_list>
#include <memory>
#include <tuple>
#include <vector>

#include "qel/numerics/Qel_vector.h"

template <class V>
std::unique_ptr<V> Make(std::initializer_list<typename V::TElem> values, const char* name = "v") {
  auto v = std::make_unique<V>(nullptr);
  v->SetName(name);
  v->Resize(static_cast<int32_t>(values.size()));
  int32_t k = 1;
  for (auto x : values) v->SetVal(k++, x);
  return v;
}

template <class V>
std::vector<typename V::TElem> Values(const V& v) {
  return std::vector<typename V::TElem>(v.Data(), v.Data() + v.NrOfElem());
}

// Counts OnChange and records OnSortExchange of the vectors it watches; it
// must outlive them or be unhooked.
struct Events {
  int changes = 0;
  std::vector<std::tuple<int, int, int, int, int>> exchanges;
  template <class V>
  void Watch(V& v) {
    v.OnChange = [this](qel::TObject*) { ++changes; };
    v.OnSortExchange = [this](qel::TObject*, uint8_t what, int32_t i1, int32_t i2, int32_t first, int32_t last) {
      exchanges.emplace_back(what, i1, i2, first, last);
    };
  }
};
