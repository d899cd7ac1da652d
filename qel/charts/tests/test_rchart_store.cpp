// The data items' store keeps runs of alike line items as points only: every
// read, write, removal, file, copy and sharing group must give exactly what
// a plain list of records gives.  Random operations on a chart are mirrored
// on such a list, and the two are compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qel/charts/Qel_rchart.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;
using enum TrcItem;

namespace {

// The drawing settings the records take, as the model knows them.
struct TSettings {
  // These defaults have to equal what a fresh chart writes into its items, since records built
  // from an untouched TSettings are compared with the chart's byte for byte.
  TColor Color = 0, Fill = 0xC0C0C0;
  TPenStyle Pen = psSolid;
  uint8_t Width = 1, Class = 0;
  int32_t Tag = 0, Layer = 1;
};

// Starts from a default TrcChartItem and fills in what the drawing settings supply, so fields not
// named here keep the type's own defaults. Step sets Param3 afterwards for marks.
TrcChartItem Record(TrcItem Kind, double x, double y, const TSettings& s) {
  TrcChartItem r;
  r.ItemKind = Kind;
  r.x = x;
  r.y = y;
  r.Color = s.Color;
  r.PenStyle = s.Pen;
  r.LWid = s.Width;
  r.ItemClass = s.Class;
  r.Tag = s.Tag;
  r.Layer = s.Layer;
  r.CoordMode = cmAllWorld;
  // The fill colour is recorded for line items alone; a move or a mark keeps the default fill even
  // after SetFillColor has changed it.
  if (Kind == tkLineto) r.FillColor = s.Fill;
  return r;
}

// Comparing memory instead of fields tells -0.0 from 0.0 and lets a NaN match itself, neither of
// which == would do. Padding in the record, if there is any, takes part too and must be equal on
// both sides.
bool SameBytes(const TrcChartItem& a, const TrcChartItem& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every read of the chart against the model.
void ExpectLikeModel(const TCustomRChart& c, const std::vector<TrcChartItem>& m, const std::string& what) {
  SCOPED_TRACE(what);
  const auto n = static_cast<int32_t>(m.size());
  ASSERT_EQ(c.NumItems(), n);
  for (int32_t i = 0; i < n; ++i) {
    ASSERT_TRUE(SameBytes(c.DataContainer(i), m[static_cast<size_t>(i)])) << "item " << i;
    ASSERT_TRUE(SameBytes(c.GetItemParams(i), m[static_cast<size_t>(i)])) << "item " << i;
  }
  EXPECT_EQ(c.DataContainer(n).ItemKind, tkNone);
  EXPECT_EQ(c.DataContainer(-1).ItemKind, tkNone);
  std::array<int32_t, kNumItemKinds> counts{};
  for (const TrcChartItem& r : m) ++counts[static_cast<size_t>(r.ItemKind)];
  for (TrcItem k : {tkMoveTo, tkLineto, tkMarkAt}) EXPECT_EQ(c.ItemCount(k), counts[static_cast<size_t>(k)]);
  EXPECT_EQ(c.TypeOfFirstItem(), m.empty() ? tkNone : m.front().ItemKind);
  EXPECT_EQ(c.TypeOfLastItem(), m.empty() ? tkNone : m.back().ItemKind);
  // searches: by tag and class from a few starts
  for (int32_t start : {0, n / 3, n - 1}) {
    // Class 255 matches items of whatever class, as the model's condition below spells out; 0 and
    // 3 must match exactly.
    for (int32_t cls : {0, 3, 255}) {
      int32_t want = -1;
      for (int32_t i = std::max(start, 0); i < n && want < 0; ++i)
        if ((cls == 255 || m[static_cast<size_t>(i)].ItemClass == cls) && m[static_cast<size_t>(i)].Tag == 5 &&
            m[static_cast<size_t>(i)].ItemKind == tkLineto)
          want = i;
      EXPECT_EQ(c.SearchDataItem(start, 5, 0xFFFFFFFF, cls, tkLineto), want) << start << " " << cls;
    }
  }
  // the nearest line item, the extents and the layers in use
  int32_t near = -1;
  double best = 0;
  for (int32_t i = 0; i < n; ++i) {
    const TrcChartItem& r = m[static_cast<size_t>(i)];
    if (r.ItemKind != tkLineto) continue;
    const double d2 = (r.x - 40) * (r.x - 40) + (r.y - 0.3) * (r.y - 0.3);
    // The strict comparison keeps the lowest index among equally near points, and the chart must
    // settle ties the same way. A NaN distance does not compare less than best, so a NaN point is
    // passed over once a first line item has been taken.
    if (near < 0 || d2 < best) {
      near = i;
      best = d2;
    }
  }
  double dist;
  EXPECT_EQ(c.FindNearestItemReal(40, 0.3, tkLineto, 255, dist), near);
  double lo[2], hi[2];
  // Layer 0 takes points of whatever layer, as the model does not filter by layer either. The
  // window 10..90 by -0.5..0.5 is open: a point exactly on its border does not count, nor does one
  // with a NaN coordinate.
  c.FindMinMax(0, 10, -0.5, 90, 0.5, lo[0], lo[1], hi[0], hi[1]);
  double want[4] = {1e308, 1e308, -1e308, -1e308};
  uint32_t layers = 0;
  for (const TrcChartItem& r : m) {
    layers |= TCustomRChart::LayerSet(r.Layer);
    if (10 < r.x && r.x < 90 && -0.5 < r.y && r.y < 0.5) {
      want[0] = std::min(want[0], r.x);
      want[1] = std::min(want[1], r.y);
      want[2] = std::max(want[2], r.x);
      want[3] = std::max(want[3], r.y);
    }
  }
  // If no point lay inside the window, want still holds 1e308 and -1e308, and the chart's answer
  // for that case is left unchecked.
  if (want[0] <= want[2]) {
    EXPECT_EQ(lo[0], want[0]);
    EXPECT_EQ(lo[1], want[1]);
    EXPECT_EQ(hi[0], want[2]);
    EXPECT_EQ(hi[1], want[3]);
  }
  EXPECT_EQ(c.FindUsedLayers(), layers);
}

// Holds the model and two charts, which the test puts on one data list, and carries out random
// operations on them. The seed is fixed, so a failing walk can be repeated; another standard
// library may draw other numbers from it. Members are destroyed in reverse order: user before
// owner, and both before the directory and the application guard.
struct TRig {
  TAppGuard app;
  TTempDir dir;
  std::unique_ptr<TCustomRChart> owner = std::make_unique<TCustomRChart>(nullptr);
  std::unique_ptr<TCustomRChart> user = std::make_unique<TCustomRChart>(nullptr);
  std::vector<TrcChartItem> model;
  TSettings set;
  std::mt19937 rng{20261215};

  int32_t Pick(int32_t n) { return std::uniform_int_distribution<int32_t>(0, n - 1)(rng); }
  double Unit() { return std::uniform_real_distribution<double>(0, 1)(rng); }

  // Both charts take the same settings, so either may append.
  template <class F>
  void Both(F f) {
    f(*owner);
    f(*user);
  }
  TCustomRChart& Either() { return Pick(2) ? *owner : *user; }

  void Step() {
    const int32_t n = static_cast<int32_t>(model.size());
    // Draws below 55 append lines, and 90 to 99 do nothing. When the list is empty, 70 to 81 fail
    // their n > 0 tests and fall through to RemoveItemsByClass, which must then cope with no
    // items.
    const int32_t op = Pick(100);
    if (op < 55) {  // a stretch of line points
      const int32_t k = 1 + Pick(Pick(4) == 0 ? 300 : 8);
      TCustomRChart& c = Either();
      for (int32_t j = 0; j < k; ++j) {
        const double x = Unit() * 100, y = std::sin(x) * 0.8;
        c.DrawTo(x, y);
        model.push_back(Record(tkLineto, x, y, set));
      }
    } else if (op < 60) {
      const double x = Unit() * 100;
      Either().MoveTo(x, 0.1);
      model.push_back(Record(tkMoveTo, x, 0.1, set));
    } else if (op < 63) {
      const auto mk = static_cast<uint8_t>(Pick(20));
      Either().MarkAt(50.0, 0.2, mk);
      model.push_back(Record(tkMarkAt, 50.0, 0.2, set));
      model.back().Param3 = mk;
    } else if (op < 70) {  // a setting that splits a run (or does not)
      // The value drawn may be the one already in force, and then the items go on alike. The small
      // sets of values also feed the checks: tag 5 and class 3 are what ExpectLikeModel searches
      // for.
      switch (Pick(7)) {
        case 0: set.Color = Pick(2) ? clBlue : clRed; Both([&](TCustomRChart& c) { c.SetDataColor(set.Color); }); break;
        case 1: set.Fill = Pick(2) ? clYellow : 0xC0C0C0; Both([&](TCustomRChart& c) { c.SetFillColor(set.Fill); }); break;
        case 2: set.Pen = Pick(2) ? psDash : psSolid; Both([&](TCustomRChart& c) { c.SetPenStyle(set.Pen); }); break;
        case 3: set.Width = static_cast<uint8_t>(1 + Pick(2)); Both([&](TCustomRChart& c) { c.SetLineWidth(set.Width); }); break;
        case 4: set.Class = static_cast<uint8_t>(Pick(4)); Both([&](TCustomRChart& c) { c.SetClassDefault(set.Class); }); break;
        case 5: set.Tag = Pick(2) ? 5 : 0; Both([&](TCustomRChart& c) { c.SetDataTag(set.Tag); }); break;
        default: set.Layer = 1 + Pick(2); Both([&](TCustomRChart& c) { c.SetActiveLayer(set.Layer); }); break;
      }
    } else if (op < 76 && n > 0) {  // a write anywhere, or at the first line item of a stretch
      int32_t i = Pick(n);
      // Half the time the index moves on to the next line item that opens a stretch and has an
      // item after it. If there is none, the random index stays.
      if (Pick(2))
        for (int32_t j = i; j < n; ++j) {
          const TrcChartItem& r = model[static_cast<size_t>(j)];
          if (r.ItemKind == tkLineto && j + 1 < n && (j == 0 || model[static_cast<size_t>(j - 1)].ItemKind != tkLineto)) {
            i = j;
            break;
          }
        }
      TrcChartItem r = model[static_cast<size_t>(i)];
      if (Pick(2)) r.y = -r.y; else r.Color = clGreen;
      if (Pick(2)) Either().SetDataContainer(i, r); else Either().SetItemParams(i, r);
      model[static_cast<size_t>(i)] = r;
    } else if (op < 80 && n > 0) {
      const int32_t i = Pick(3) == 0 ? n - 1 : Pick(n);
      Either().RemoveItem(i);
      model.erase(model.begin() + i);
    } else if (op < 82 && n > 0) {
      const int32_t i = Pick(n);
      // The arguments are x factor, x offset, y factor, y offset: (3, 0.125) becomes (7, 0.375).
      // The model has to arrive at the same bits, not just at a close value.
      Either().ScaleItem(i, 2, 1, -1, 0.5);
      TrcChartItem& r = model[static_cast<size_t>(i)];
      r.x = 2 * r.x + 1;
      r.y = -1 * r.y + 0.5;
    } else if (op < 83) {
      const auto cls = static_cast<uint8_t>(Pick(4));
      Either().RemoveItemsByClass(cls);
      std::erase_if(model, [&](const TrcChartItem& r) { return r.ItemClass == cls; });
    } else if (op < 84) {
      Either().MarkAllItems(tkLineto, 3);
      for (TrcChartItem& r : model)
        if (r.ItemKind == tkLineto) r.ItemClass = 3;
    } else if (op < 85) {
      Either().NewColorOfClassItems(clFuchsia, 2);
      for (TrcChartItem& r : model)
        if (r.ItemClass == 2) r.Color = clFuchsia;
    } else if (op < 88) {  // through a file: replace or append
      const std::string file = dir.Path("items.dat");
      Either().SaveData(file);
      // Appending doubles the list, for example from 800 items to 1600, so above 1000 items the
      // file can only replace. Either way LoadData returns the number read, n, and not the new
      // total.
      if (Pick(2) || n > 1000) {
        ASSERT_EQ(Either().LoadData(file, false), n);
      } else {
        ASSERT_EQ(Either().LoadData(file, true), n);
        // The copy is needed because inserting a vector's own range into itself would read through
        // iterators that the insertion invalidates.
        const std::vector<TrcChartItem> copy = model;
        model.insert(model.end(), copy.begin(), copy.end());
      }
    } else if (op < 89) {
      Either().SetDataLongText(n > 0 ? Pick(n) : 0, "not a text item");  // ignored
    } else if (op < 90 && Pick(10) == 0) {
      Either().ClearGraf();
      model.clear();
    }
  }
};

}  // namespace

TEST(RChartStore, RandomOperationsReadAsAPlainListOfRecords) {
  TRig t;
  t.user->SetUseDataOf(t.owner.get());
  for (int32_t step = 0; step < 1500; ++step) {
    t.Step();
    // An ASSERT inside Step returns from Step alone, so the test has to stop here itself.
    if (::testing::Test::HasFatalFailure()) return;
    if (step % 50 == 0 || step > 1495) {
      ExpectLikeModel(*t.owner, t.model, "owner, step " + std::to_string(step));
      ExpectLikeModel(*t.user, t.model, "user, step " + std::to_string(step));
      if (::testing::Test::HasFailure()) return;
    }
  }
  // a copy, a chart that left the group, and the file of each
  TCustomRChart copy(nullptr);
  copy.Assign(t.owner.get());
  ExpectLikeModel(copy, t.model, "assigned copy");
  // From here the user has data of its own. The owner is compared before the new point goes into
  // the model, which shows that the user's drawing no longer reaches the owner.
  t.user->SetUseDataOf(nullptr);
  t.user->DrawTo(1.0, 0.5);
  ExpectLikeModel(*t.owner, t.model, "owner after the user left");
  t.model.push_back(Record(tkLineto, 1.0, 0.5, t.set));
  ExpectLikeModel(*t.user, t.model, "user after leaving");
}

// The cases a random walk meets rarely: a run written at its first and last
// point and at the record that opens it, removal of a run's end, and values
// that only byte comparison tells apart.
TEST(RChartStore, EdgesOfARun) {
  TAppGuard app;
  // Change makes the same edit on the chart and on the model. The lambdas capture nothing, which
  // is what lets them convert to a plain function pointer.
  struct TCase {
    const char* Name;
    void (*Change)(TCustomRChart&, std::vector<TrcChartItem>&);
  };
  const TCase cases[] = {
      {"opening record written",
       [](TCustomRChart& c, std::vector<TrcChartItem>& m) {
         TrcChartItem r = m[1];
         r.Color = clRed;
         c.SetDataContainer(1, r);
         m[1] = r;
       }},
      {"first point written",
       [](TCustomRChart& c, std::vector<TrcChartItem>& m) {
         TrcChartItem r = m[2];
         r.Tag = 9;
         c.SetItemParams(2, r);
         m[2] = r;
       }},
      {"last point written",
       [](TCustomRChart& c, std::vector<TrcChartItem>& m) {
         TrcChartItem r = m.back();
         // -0.0 equals 0.0 under ==, so it takes the byte comparison to show whether the sign
         // survived.
         r.x = -0.0;
         c.SetDataContainer(static_cast<int32_t>(m.size()) - 1, r);
         m.back() = r;
       }},
      {"last point removed, then drawn on",
       [](TCustomRChart& c, std::vector<TrcChartItem>& m) {
         c.RemoveLastItem();
         m.pop_back();
         c.DrawTo(3.0, 4.0);
         TrcChartItem r = m.back();
         r.x = 3.0;
         r.y = 4.0;
         m.push_back(r);
       }},
      {"middle removed, then drawn on",
       [](TCustomRChart& c, std::vector<TrcChartItem>& m) {
         c.RemoveItem(50);
         m.erase(m.begin() + 50);
         c.DrawTo(3.0, 4.0);
         TrcChartItem r = m.back();
         r.x = 3.0;
         r.y = 4.0;
         m.push_back(r);
       }},
      {"whole list rescaled",
       [](TCustomRChart& c, std::vector<TrcChartItem>& m) {
         c.ScaleAllItems(0.5, 1, 2, -1);
         for (TrcChartItem& r : m) {
           r.x = 0.5 * r.x + 1;
           r.y = 2 * r.y - 1;
         }
       }},
  };
  for (const TCase& k : cases) {
    TCustomRChart c(nullptr);
    c.SetDataColor(clBlue);
    std::vector<TrcChartItem> m;
    TSettings s;
    s.Color = clBlue;
    c.MoveTo(0.0, 0.0);
    m.push_back(Record(tkMoveTo, 0, 0, s));
    for (int i = 1; i < 100; ++i) {
      // -0.0 and NaN points stay what they were
      const double y = i == 7 ? -0.0 : i == 8 ? std::numeric_limits<double>::quiet_NaN() : i * 0.01;
      c.DrawTo(i * 1.0, y);
      m.push_back(Record(tkLineto, i, y, s));
    }
    ExpectLikeModel(c, m, std::string(k.Name) + ", before");
    k.Change(c, m);
    ExpectLikeModel(c, m, k.Name);
    // The new item must take the chart's current settings and not those of a record just written,
    // such as the red or the tag 9 given to earlier items.
    c.DrawTo(7.0, 0.5);
    m.push_back(Record(tkLineto, 7.0, 0.5, s));
    ExpectLikeModel(c, m, std::string(k.Name) + ", appended after");
  }
}
