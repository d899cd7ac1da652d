// A shown form with a data-table editor that holds the focus, and input
// helpers that post what a user does and let the queue run.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel/controls/Qel_ntabed.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"

class NTabEdTest : public ::testing::Test {
 protected:
  NTabEdTest() {
    form = std::make_unique<qel::TForm>(nullptr);
    form->SetBounds(0, 0, 560, 360);
    ed = new qel::TNTabEd(form.get());
    ed->SetParent(form.get());
    ed->SetBounds(10, 10, 500, 300);
    form->Show();
    ed->SetFocus();
    qel::Application().ProcessMessages();
  }
  ~NTabEdTest() override { qel::Clipboard().Clear(); }

  void Run() { qel::Application().ProcessMessages(); }
  // The centre of a grid cell, in the editor's client coordinates.
  qel::TPoint At(int32_t ACol, int32_t ARow) const {
    const qel::TRect r = ed->CellRect(ACol, ARow);
    return qel::TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  void Press(int32_t ACol, int32_t ARow, qel::TMouseButton Button = qel::mbLeft) {
    const qel::TPoint p = At(ACol, ARow);
    qel::Application().PostClick(ed, p.X, p.Y, Button);
    Run();
  }
  void Key(uint16_t K, qel::TShiftState Shift = {}, char Ch = 0) {
    qel::Application().PostKey(nullptr, K, Shift, Ch);
    Run();
  }
  void Type(const std::string& Text) {
    qel::Application().PostText(nullptr, Text);
    Run();
  }
  bool Editing() const { return ed->InplaceEditor() && ed->InplaceEditor()->Visible(); }
  // Counts of each event of the editor.
  void Count(qel::TNotifyEvent& Event, int& Counter) {
    Event = [&Counter](qel::TObject*) { ++Counter; };
  }
  std::unique_ptr<qel::TBitmap> Picture() {
    auto b = std::make_unique<qel::TBitmap>();
    ed->PaintTo(*b);
    return b;
  }

  TAppGuard app;
  std::unique_ptr<qel::TForm> form;
  qel::TNTabEd* ed = nullptr;
};
