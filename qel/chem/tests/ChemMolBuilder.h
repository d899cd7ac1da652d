// Small connection tables for the chemistry tests.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "qel/chem/Qel_cdata.h"
#include "qel/chem/Qel_cstruct.h"

namespace qel::test {

// Atoms as symbols separated by blanks ("C C O", "N+" for a charge +1, "O-"
// for -1); bonds as "1-2" single, "1=2" double, "1#2" triple, "1:2"
// aromatic.
inline std::unique_ptr<TCTab> Mol(const std::string& Atoms, const std::string& Bonds) {
  auto t = std::make_unique<TCTab>(nullptr);
  std::istringstream a(Atoms), b(Bonds);
  std::string w;
  while (a >> w) {
    CTElem e;
    if (w.back() == '+' || w.back() == '-') {
      e.Charge = w.back() == '+' ? 1 : -1;
      w.pop_back();
    }
    e.AtNum = static_cast<uint8_t>(AtomicNumber(w));
    e.AtWeight = static_cast<uint8_t>(IntAtWeight(e.AtNum));
    t->AddAtom(e);
  }
  while (b >> w) {
    const size_t p = w.find_first_of("-=#:");
    const int t1 = std::stoi(w.substr(0, p)), t2 = std::stoi(w.substr(p + 1));
    t->MakeConnection(t1, t2, static_cast<uint8_t>(std::string("-=#:").find(w[p]) + 1));
  }
  return t;
}

// A ring of n carbons with single bonds, atoms 1..n.
inline std::string RingBonds(int n, int first = 1) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += std::to_string(first + i) + "-" + std::to_string(first + (i + 1) % n) + " ";
  return s;
}

inline std::string Carbons(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "C ";
  return s;
}

}  // namespace qel::test
