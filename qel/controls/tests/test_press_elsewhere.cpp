// A drag belongs to the control where its button went down: the controls
// that act on moves with the left button held, or on its release, do nothing
// when the button went down elsewhere (outside the form), and act as before
// when it went down on them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qel/controls/Qel_marksel.h"
#include "qel/controls/Qel_meter.h"
#include "qel/controls/Qel_numio.h"
#include "qel/controls/Qel_onoffbut.h"
#include "qel/controls/Qel_replist.h"
#include "qel/controls/Qel_thumbnails.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/PressElsewhere.h"

using namespace qel;

namespace {

// What a control shows and what its events reported, as text.
using TStateOf = std::function<std::string()>;

struct TCase {
  const char* Name;
  // Makes the control on the form; Events collects what its handlers saw.
  std::function<std::pair<TControl*, TStateOf>(TForm&, std::string& Events)> Make;
  std::vector<TPoint> Over;
};

template <class T>
T* Put(TForm& F, TRect R) {
  auto* c = new T(&F);
  c->SetParent(&F);
  c->SetBoundsRect(R);
  return c;
}

std::string Num(double v) { return std::to_string(v); }

}  // namespace

TEST(PressElsewhere, ControlsDoNothingWithADragBegunElsewhere) {
  const TCase cases[] = {
      {"numio2 selection",
       [](TForm& f, std::string& e) -> std::pair<TControl*, TStateOf> {
         auto* n = Put<TNumIO2>(f, TRect(10, 10, 170, 38));
         n->SetAlignment(taLeftJustify);
         n->SetText("12345");
         n->OnChange = [&e](TObject*) { e += "change "; };
         return {n, [n] { return Num(n->SelBegin()) + " " + Num(n->SelEnd()) + " " + n->Text(); }};
       },
       {{20, 10}, {40, 10}, {60, 10}}},
      {"numio2 gauge",
       [](TForm& f, std::string& e) -> std::pair<TControl*, TStateOf> {
         auto* n = Put<TNumIO2>(f, TRect(10, 10, 170, 50));
         n->SetGaugeVisible(true);  // band: rows 28..39, columns 35..117
         n->OnChange = [&e](TObject*) { e += "change "; };
         n->OnGaugeChange = [&e](TObject*, TShiftState, double v) { e += "gauge " + Num(v) + " "; };
         return {n, [n] { return Num(n->Value()); }};
       },
       {{40, 32}, {80, 32}, {117, 32}}},
      {"thumbnails",
       [](TForm& f, std::string& e) -> std::pair<TControl*, TStateOf> {
         auto* t = Put<TThumbnails>(f, TRect(0, 0, 300, 420));
         t->OnImageClick = [&e](TObject*, int32_t, int32_t, int32_t id) { e += "click " + Num(id) + " "; };
         return {t, [t] { return Num(t->NumSlidesSelected()) + " " + Num(t->FirstSelectedSlide()); }};
       },
       {{60, 200}, {150, 80}}},
      {"mark selector",
       [](TForm& f, std::string& e) -> std::pair<TControl*, TStateOf> {
         auto* m = Put<TMarkSel>(f, TRect(0, 0, 236, 178));
         m->OnMarkClick = [&e](TObject*, int32_t, int32_t, int32_t k) { e += "mark " + Num(k) + " "; };
         return {m, [m] { return Num(m->Selected()); }};
       },
       {{14, 14}, {14 + 29 * 3, 14 + 29 * 2}}},
      {"on-off button",
       [](TForm& f, std::string& e) -> std::pair<TControl*, TStateOf> {
         auto* b = Put<TOnOffBut>(f, TRect(10, 10, 110, 60));
         b->OnClick = [&e](TObject*) { e += "click "; };
         return {b, [b] { return std::string(b->OnOff() ? "on" : "off"); }};
       },
       {{5, 5}, {50, 25}}},
      {"report list",
       [](TForm& f, std::string& e) -> std::pair<TControl*, TStateOf> {
         auto* v = Put<TReportListView>(f, TRect(0, 0, 400, 300));
         v->SetRowSelectMode(2);
         v->SetNrRows(3);
         v->SetRowSelected(2, true);
         v->OnMouseUp = [&e](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { e += "up "; };
         return {v, [v] { return Num(v->NumSelectedRows()); }};
       },
       {{50, 200}, {60, 250}}},  // below the rows: a release there clears the selection
      {"meter",
       [](TForm& f, std::string& e) -> std::pair<TControl*, TStateOf> {
         auto* m = Put<TMeter>(f, TRect(0, 0, 300, 200));
         // As an application drags the needle: while the left button is held.
         m->OnMouseMoveInMeter = [m, &e](TObject*, bool Within, TShiftState Shift, double Value) {
           if (Within && Shift.Contains(ssLeft)) {
             m->SetValue(Value);
             e += "drag ";
           }
         };
         return {m, [m] { return Num(m->Value()); }};
       },
       {{148, 50}, {200, 80}}},
  };
  for (const TCase& c : cases) {
    TAppGuard app;
    TForm form(nullptr);
    form.SetBounds(0, 0, 400, 450);
    std::string events;
    const auto [control, state] = c.Make(form, events);
    form.Show();
    Application().ProcessMessages();
    const std::string was = state();
    presstest::DragFromElsewhere(control, c.Over);
    EXPECT_EQ(state(), was) << c.Name;
    EXPECT_EQ(events, "") << c.Name;
    presstest::DragOn(control, c.Over);
    EXPECT_NE(state() + events, was) << c.Name;
  }
}
