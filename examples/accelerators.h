// The accelerator letters of a form: Alt and a letter reaches the first
// control whose caption marks that letter with '&', so a letter marked twice
// leaves the second control out of reach.  The examples check their forms
// with it before they draw them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "qel/platform/Controls.h"
#include "qel/platform/StdLook.h"

namespace {

void CollectAccelerators(const qel::TWinControl& Parent, std::map<char, std::vector<std::string>>& Uses) {
  for (int32_t i = 0; i < Parent.ControlCount(); ++i) {
    const qel::TControl* c = Parent.Controls(i);
    if (const char key = qel::look::AcceleratorOf(c->Caption())) Uses[key].push_back(c->Caption());
    if (const auto* w = dynamic_cast<const qel::TWinControl*>(c)) CollectAccelerators(*w, Uses);
  }
}

// The letters marked more than once among the controls of Form, each with
// its captions ("O: N&otes:, C&olour..."), one a line; empty when none is.
std::string RepeatedAccelerators(const qel::TWinControl& Form) {
  std::map<char, std::vector<std::string>> uses;
  CollectAccelerators(Form, uses);
  std::string out;
  for (const auto& [key, captions] : uses) {
    if (captions.size() < 2) continue;
    out += std::string(1, key) + ":";
    for (size_t i = 0; i < captions.size(); ++i) out += (i ? ", " : " ") + captions[i];
    out += "\n";
  }
  return out;
}

}  // namespace
