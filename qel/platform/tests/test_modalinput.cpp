// Input around modal forms opened by the mouse: the press that opened a form
// holds nothing once the form is up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel/platform/Buttons.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/Probes.h"

using namespace qel;
using probes::TProbe;

TEST(ModalInput, AFormOpenedByAClickTakesTheFirstClick) {
  TAppGuard app;
  TApplication& a = Application();
  TForm main(nullptr);
  auto* open = new TButton(&main);
  open->SetParent(&main);
  open->SetBounds(10, 10, 80, 25);
  main.Show();
  TForm dialog(nullptr);
  auto* ok = new TButton(&dialog);
  ok->SetParent(&dialog);
  ok->SetBounds(20, 20, 75, 25);
  ok->SetModalResult(mrOk);
  std::vector<TModalResult> results;
  open->OnClick = [&](TObject*) {
    a.QueueModalScript([&](TCustomForm&) { a.PostClick(ok, 5, 5); });
    results.push_back(dialog.ShowModal());
  };
  a.PostClick(open, 5, 5);
  a.ProcessMessages();
  EXPECT_EQ(results, std::vector<TModalResult>{mrOk});
  EXPECT_TRUE(a.MessageLog().empty());
  EXPECT_FALSE(open->MouseCapture());

  // Opened from the press itself: the release lands in the dialog, which
  // treats it as a release without its press (no click), and the next click
  // counts.
  results.clear();
  open->OnClick = nullptr;
  int okClicks = 0;
  ok->OnClick = [&](TObject*) { ++okClicks; };
  open->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) {
    a.QueueModalScript([&](TCustomForm&) { a.PostClick(ok, 5, 5); });
    results.push_back(dialog.ShowModal());
  };
  a.Post(TMessage::MouseDown(open, mbLeft, {}, 5, 5));
  a.Post(TMessage::MouseUp(open, mbLeft, {}, 5, 5));
  a.ProcessMessages();
  EXPECT_EQ(results, std::vector<TModalResult>{mrOk});
  EXPECT_EQ(okClicks, 1);
  EXPECT_TRUE(a.MessageLog().empty());
}

// A control that holds the capture hears that it lost it: CM_CANCELMODE.
TEST(ModalInput, TheCaptureHolderIsToldWhenAFormShows) {
  TAppGuard app;
  TApplication& a = Application();
  TForm main(nullptr);
  auto* holder = new TProbe(&main, &main, "Holder", Rect(0, 0, 50, 50));
  std::vector<std::string> heard;
  holder->OnControl = [&](TControlMessage& m) {
    if (m.Msg == CM_CANCELMODE) heard.push_back("cancel");
  };
  main.Show();
  TForm other(nullptr);
  holder->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { other.Show(); };
  a.Post(TMessage::MouseDown(holder, mbLeft, {}, 5, 5));
  a.ProcessMessages();
  EXPECT_FALSE(holder->MouseCapture());
  EXPECT_EQ(heard, std::vector<std::string>{"cancel"});
}
