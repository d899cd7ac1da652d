/*
 * Drives a scrollable thumbnail control by calling its setters and mouse handlers directly, then
 * checks the calculated geometry, the events it fires and single pixels of its surface. Many
 * expected numbers come from one default layout: a margin of 10 at the left, slides starting 136
 * pixels apart with the first at (10, 12), and a picture area of 120 pixels inset by 7. Painting
 * matters for the order of calls, because the counts of columns and rows are brought up to date by
 * a paint and image requests are made during one. A text file of expected values covers many more
 * layouts, and the last test compares a whole painted picture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qel/controls/Qel_thumbnails.h"
#include "qel/controls/tests/Pictures.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;
using widgettest::CountColor;

namespace {

// The using declaration makes MouseMove callable from the tests, so pointer moves can be fed in
// without a window or real input.
struct ThumbProbe : TThumbnails {
  using TThumbnails::TThumbnails;
  using TThumbnails::MouseMove;
};

// Fixes font name and size, so that the slide numbers drawn into the pictures do not depend on the
// control's default font.
std::unique_ptr<ThumbProbe> NewThumbs() {
  auto t = std::make_unique<ThumbProbe>(nullptr);
  t->Font().SetName("DejaVu Sans");
  t->Font().SetSize(8);
  return t;
}

// Returns the slide ids one paint asks for, in request order. The recording handler leaves the
// processing mode, mark and buffer as it got them, so the slides are painted in their default way.
std::vector<int32_t> Requests(TThumbnails& t) {
  std::vector<int32_t> seen;
  auto keep = t.OnImageRequest;
  t.OnImageRequest = [&](TObject*, int32_t id, TImageRequestProcessing&, int32_t&, TBitmap*&) { seen.push_back(id); };
  t.Paint();
  // The temporary handler holds a reference to the local list, so it must be gone before this
  // function returns; a later paint would otherwise write through a dangling reference.
  t.OnImageRequest = keep;
  return seen;
}

// Sends only the button release, with no press before it. The click tests therefore rely on
// selection and click events happening on release.
void Release(TThumbnails& t, int32_t X, int32_t Y) {
  TWMMouse m;
  m.Button = mbLeft;
  m.X = X;
  m.Y = Y;
  t.WMMouseUp(m);
}

}  // namespace

// Scroll positions, requests, slide positions and hit tests against the
// independent model of make_colours_folders_reference.py.
TEST(Thumbnails, GeometryMatchesTheModel) {
  TAppGuard app;
  std::ifstream in(std::string(QEL_TEST_DATA_DIR) + "/thumbnails_model.txt");
  ASSERT_TRUE(in);
  std::unique_ptr<ThumbProbe> t;
  std::string line, where;
  int hits = 0, sets = 0;
  // Each line starts with a tag that says how to read the rest. A config line must come first: it
  // creates the control that the other tags use, and the pointer is null until then. Later lines
  // act on the state left by the latest config and set lines.
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string tag;
    ls >> tag;
    if (tag == "config") {
      int w, h, s, d, m, lo, hi;
      ls >> w >> h >> s >> d >> m >> lo >> hi;
      t = NewThumbs();
      t->SetBounds(0, 0, w, h);
      t->SetMax(hi);
      t->SetMin(lo);
      t->SetSlideSize(s);
      t->SetSlideDistance(d);
      t->SetSlideMargin(m);
      // Brings the column and row counts in line with the new size before a position is set.
      // DefaultsAndSetters shows the need: a fresh control reports 2 columns and 0 rows, and 1 and
      // 3 only after painting.
      t->Paint();
      where = line;
    } else if (tag == "set") {
      double x, stored;
      int n, nv;
      ls >> x >> stored >> n >> nv;
      // Checks the position as stored, not as asked for, since the control limits it. The
      // comparison is exact, so the file has to give the value with enough digits to read back as
      // the same double.
      t->SetFirstThumbIdx(x);
      where = where.substr(0, where.find(" |")) + " | " + line;
      EXPECT_EQ(t->FirstThumbIdx(), stored) << where;
      EXPECT_EQ(t->NumSlidesHoriz(), n) << where;
      EXPECT_EQ(t->NumSlidesVert(), nv) << where;
      ++sets;
    } else if (tag == "requests") {
      std::vector<int32_t> want;
      for (int32_t k; ls >> k;) want.push_back(k);
      EXPECT_EQ(Requests(*t), want) << where;
    } else if (tag == "pos") {
      int k, x, y, gx = 0, gy = 0;
      ls >> k >> x >> y;
      t->CalcSlidePos(k, gx, gy);
      EXPECT_EQ(gx, x) << where << " slide " << k;
      EXPECT_EQ(gy, y) << where << " slide " << k;
    } else if (tag == "hit") {
      int x, y, k;
      ls >> x >> y >> k;
      // An assertion instead of an expectation: the file holds thousands of points, and one wrong
      // offset would otherwise print a failure for a large share of them.
      ASSERT_EQ(t->CalcSlideIndex(x, y), k) << where << " at " << x << "," << y;
      ++hits;
    }
  }
  // Guards against passing on too little data. A file cut short, or lines with a misspelt tag,
  // which the loop skips silently, would otherwise go unnoticed.
  EXPECT_EQ(sets, 15);
  EXPECT_GT(hits, 5000);
}

TEST(Thumbnails, DefaultsAndSetters) {
  TAppGuard app;
  auto t = NewThumbs();
  EXPECT_EQ(t->Width(), 260);
  EXPECT_EQ(t->Height(), 400);
  EXPECT_EQ(t->NumSlidesHoriz(), 2);
  EXPECT_EQ(t->NumSlidesVert(), 0);
  EXPECT_EQ(Requests(*t), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(t->NumSlidesHoriz(), 1);  // (260 + 2 - 20) div 136
  EXPECT_EQ(t->NumSlidesVert(), 3);
  struct Case {
    const char* What;
    void (TThumbnails::*Set)(int32_t);
    int32_t (TThumbnails::*Get)() const;
    int32_t Value, Stored;
  };
  // The rows run in order on the same control, so a row sees what earlier rows stored. SlideSize
  // 900 ends at 260 because the control is 260 wide.
  const Case cases[] = {{"SlideSize 10", &TThumbnails::SetSlideSize, &TThumbnails::SlideSize, 10, 50},
                        {"SlideSize 900", &TThumbnails::SetSlideSize, &TThumbnails::SlideSize, 900, 260},
                        {"FocusLinewidth 12", &TThumbnails::SetFocusLinewidth, &TThumbnails::FocusLinewidth, 12, 10},
                        {"FocusLinewidth -1", &TThumbnails::SetFocusLinewidth, &TThumbnails::FocusLinewidth, -1, 0},
                        {"SlideDistance 101", &TThumbnails::SetSlideDistance, &TThumbnails::SlideDistance, 101, 100},
                        {"SlideMargin -3", &TThumbnails::SetSlideMargin, &TThumbnails::SlideMargin, -3, 0},
                        {"Max 0", &TThumbnails::SetMax, &TThumbnails::Max, 0, 1},
                        {"Min -7", &TThumbnails::SetMin, &TThumbnails::Min, -7, -7}};
  for (const Case& c : cases) {
    ((*t).*c.Set)(c.Value);
    EXPECT_EQ(((*t).*c.Get)(), c.Stored) << c.What;
  }
  t->SetWidth(40);
  t->SetSlideSize(10);
  // Here the two limits conflict: the lower one would give 50, but the control is only 40 wide.
  // The width wins.
  EXPECT_EQ(t->SlideSize(), 40);
  // Scroll positions: NaN and values below Min give Min.
  auto u = NewThumbs();
  // NaN compares false with everything, so a plain check against lower and upper limits can let it
  // through. It needs its own case.
  u->SetFirstThumbIdx(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(u->FirstThumbIdx(), 1.0);
  u->SetFirstThumbIdx(-1e300);
  EXPECT_EQ(u->FirstThumbIdx(), 1.0);
  u->SetFirstThumbIdx(1e300);  // Max = 100 with two per row
  EXPECT_EQ(u->FirstThumbIdx(), 99.5);
  EXPECT_EQ(u->FirstSelectedSlide(), 0);  // Min - 1
}

TEST(Thumbnails, SlidesWithoutHandler) {
  TAppGuard app;
  auto t = NewThumbs();
  t->Paint();
  const TBitmap& b = t->Surface();
  for (int j = 0; j < 3; ++j) {
    // x0 and y0 are the slide's top-left corner, for example y0 = 148 for j = 1, and m is the
    // inset of the picture area. The third slide starts at 284 and runs past the bottom edge, so
    // its number is not checked.
    const int x0 = 10, y0 = 136 * j + 12, m = 7;
    SCOPED_TRACE(j);
    EXPECT_EQ(b.GetPixel(x0 + 3, y0 + 3), clSilver);              // face
    EXPECT_EQ(b.GetPixel(x0, y0 + 40), clWhite);                   // raised outer frame
    EXPECT_EQ(b.GetPixel(x0 + 134, y0 + 40), clBlack);
    EXPECT_EQ(b.GetPixel(x0 + m + 3, y0 + m + 23), clWhite);       // the white rectangle
    if (y0 + 134 < 390) {  // the number, in the middle
      const TRect mid(x0 + 50, y0 + 55, x0 + 85, y0 + 80);
      // The area holds 35 * 25 = 875 pixels. Fewer than 870 may be white or silver, so at least 6
      // must have another colour, which shows that digits were drawn without tying the test to
      // their exact shape.
      EXPECT_LT(CountColor(b, clWhite, mid) + CountColor(b, clSilver, mid), size_t(35 * 25 - 5));
    }
  }
  // The strips at top and bottom hide cut slides; the frame is lowered.
  EXPECT_EQ(b.GetPixel(100, 5), ColorToRGB(clBtnFace));
  EXPECT_EQ(b.GetPixel(100, 394), ColorToRGB(clBtnFace));
  EXPECT_EQ(b.GetPixel(100, 0), TColor(0x808080));
}

TEST(Thumbnails, RequestsMarksAndRenderedSlides) {
  TAppGuard app;
  auto t = NewThumbs();
  t->SetColorMark(clRed);
  t->SetColorBackGnd(clTeal);
  std::vector<std::string> log;
  t->OnFirstImageRequest = [&](TObject*) { log.push_back("first"); };
  t->OnLastImageRequest = [&](TObject*) { log.push_back("last"); };
  t->OnImageRequest = [&](TObject*, int32_t id, TImageRequestProcessing& how, int32_t& mark, TBitmap*&) {
    log.push_back("req " + std::to_string(id));
    if (id == 2) {
      how = irpShowNothing;
      mark = 3;
    }
    if (id == 3) how = irpShowFrameOnly;
  };
  // The position passed on is the slide's top-left corner, and the event comes even for slide 2,
  // which shows nothing. A handler can thus draw on a slide the control left empty.
  t->OnSlideRendered = [&](TObject*, TCanvas&, int32_t x, int32_t y, int32_t id) {
    log.push_back("done " + std::to_string(id) + " " + std::to_string(x) + "," + std::to_string(y));
  };
  t->Paint();
  EXPECT_EQ(log, (std::vector<std::string>{"first", "req 1", "done 1 10,12", "req 2", "done 2 10,148", "req 3",
                                           "done 3 10,284", "last"}));
  const TBitmap& b = t->Surface();
  EXPECT_EQ(b.GetPixel(13, 151), clTeal);  // slide 2: no box
  EXPECT_TRUE(widgettest::ColorNear(b, 20, 160, clRed, 4));  // but its mark at (x0 + 10, y0 + 12)
  EXPECT_EQ(b.GetPixel(13, 287), clSilver);  // slide 3: box and frame only
  // The same offset is white on a slide without a handler, so silver here shows that the inner
  // rectangle was left out.
  EXPECT_EQ(b.GetPixel(10 + 7 + 3, 284 + 7 + 23), clSilver);
  // Out of range: neither requested nor drawn; the first and last events still come.
  t->SetMin(50);
  t->SetMax(40);
  log.clear();
  t->Paint();
  EXPECT_EQ(log, (std::vector<std::string>{"first", "last"}));
}

TEST(Thumbnails, PicturesKeepTheirAspect) {
  TAppGuard app;
  struct Case {
    int W, H;
    TRect Where;  // relative to the slide's box
  };
  // The longer side is scaled to 120 and the shorter one is centred. For 200 x 100 the factor is
  // 0.6, giving 120 x 60, with (120 - 60) / 2 = 30 free above it, so the top is 7 + 30 = 37. The
  // 50 x 50 case shows that small pictures are enlarged too.
  const Case cases[] = {{200, 100, TRect(7, 37, 127, 97)}, {100, 200, TRect(37, 7, 97, 127)}, {50, 50, TRect(7, 7, 127, 127)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H));
    auto t = NewThumbs();
    t->SetInnerFrameStyle(fsNone);
    t->OnImageRequest = [&](TObject*, int32_t id, TImageRequestProcessing& how, int32_t&, TBitmap*& buf) {
      if (id != 1) return;
      how = irpShowSlide;
      buf->SetSize(c.W, c.H);
      buf->Canvas().Brush().SetColor(clRed);
      buf->Canvas().FillRect(TRect(0, 0, c.W, c.H));
    };
    t->Paint();
    const TRect box(10, 12, 144, 146);
    // Counts pure red only, so blended edge pixels would make the count fall short: 120 * 60 =
    // 7200 is expected for the first case.
    EXPECT_EQ(CountColor(t->Surface(), clRed, box), static_cast<size_t>(c.Where.Width() * c.Where.Height()));
    EXPECT_EQ(t->Surface().GetPixel(box.Left + c.Where.Left, box.Top + c.Where.Top), clRed);
    EXPECT_EQ(t->Surface().GetPixel(box.Left + c.Where.Right - 1, box.Top + c.Where.Bottom - 1), clRed);
  }
}

// The control frees only the buffer it made: bitmaps a handler puts in stay
// the handler's, and clearing the buffer is fine.
TEST(Thumbnails, PictureBufferOwnership) {
  TAppGuard app;
  auto t = NewThumbs();
  t->SetBounds(0, 0, 300, 420);  // two columns, four rows: eight requests
  auto mine = std::make_unique<TBitmap>(30, 10);
  std::vector<TBitmap*> given;
  // The buffer pointer carries over from one request to the next within a paint. The ids come as
  // 1, 3, 5, 7, 2, 4 and so on: slide 3 receives what slide 1 put in, then clears it, and slide 4
  // still finds null.
  t->OnImageRequest = [&](TObject*, int32_t id, TImageRequestProcessing& how, int32_t&, TBitmap*& buf) {
    given.push_back(buf);
    how = irpShowSlide;
    if (id == 1) buf = mine.get();
    if (id == 3) buf = nullptr;
    if (id == 4) {
      EXPECT_EQ(buf, nullptr);
    }
  };
  for (int pass = 0; pass < 3; ++pass) {
    given.clear();
    t->Paint();
    ASSERT_EQ(given.size(), 8u);
    // Checked on each pass: a new paint starts with a buffer of the control's own again, although
    // the paint before ended with a null pointer.
    EXPECT_NE(given[0], nullptr);
    EXPECT_NE(given[0], mine.get());
    EXPECT_EQ(given[1], mine.get());  // down the first column: 1, 3, 5
    EXPECT_EQ(given[2], nullptr);
    EXPECT_EQ(mine->Width(), 30);  // still alive
  }
  // A handler that deletes its replacement after the paint is free to.
  mine.reset();
}

TEST(Thumbnails, SelectionAndClicks) {
  TAppGuard app;
  auto t = NewThumbs();
  t->SetBounds(0, 0, 300, 420);
  t->Paint();  // two per row
  std::vector<int32_t> clicked;
  t->OnImageClick = [&](TObject*, int32_t, int32_t, int32_t id) { clicked.push_back(id); };
  int dbl = -1;
  t->OnImageDblClick = [&](TObject*, int32_t, int32_t, int32_t id) { dbl = id; };
  Release(*t, 150, 80);  // slide 2
  EXPECT_TRUE(t->SlideSelected(2));
  EXPECT_EQ(t->FirstSelectedSlide(), 2);
  Release(*t, 60, 200);  // slide 3 replaces it
  EXPECT_FALSE(t->SlideSelected(2));
  EXPECT_EQ(t->NumSlidesSelected(), 1);
  // Column one starts at x = 10 and column two at 146, so 145 hits neither. Such a click still
  // fires the event, with id 0, and clears the selection, while the point outside the control does
  // neither.
  Release(*t, 145, 80);  // the gap between slides 1 and 2
  EXPECT_EQ(t->NumSlidesSelected(), 0);
  Release(*t, -1, -1);  // ignored
  EXPECT_EQ(clicked, (std::vector<int32_t>{2, 3, 0}));
  TWMMouse m;
  m.X = 60;
  m.Y = 80;
  t->WMMouseDblClick(m);
  EXPECT_EQ(dbl, 1);
  // Multiple: clicks leave the selection; the program selects in every mode.
  t->SetSlideSelectMode(ssmMultiple);
  t->SetSlideSelected(4, true);
  t->SetSlideSelected(7, true);
  Release(*t, 60, 80);
  EXPECT_EQ(t->NumSlidesSelected(), 2);
  EXPECT_EQ(t->FirstSelectedSlide(), 4);
  t->SetSlideSelectMode(ssmDisabled);  // clears
  EXPECT_EQ(t->NumSlidesSelected(), 0);
  t->SetSlideSelected(5, true);
  EXPECT_TRUE(t->SlideSelected(5));
  // Bits outside the field (1000 bits until Min or Max is set): ignored and false.
  for (int32_t bad : {0, -4, 1002, 5000}) {
    t->SetSlideSelected(bad, true);
    EXPECT_FALSE(t->SlideSelected(bad)) << bad;
  }
  // Selected slides show ColorSelected.
  t->Paint();
  // With two per row, slide 5 opens the third row, hence 2 * 136 + 12. The extra 3 pixels step
  // over the frame onto the face.
  EXPECT_EQ(t->Surface().GetPixel(10 + 3, 2 * 136 + 12 + 3), clNavy);
}

TEST(Thumbnails, FocusRectangleFollowsTheMouse) {
  TAppGuard app;
  auto t = NewThumbs();
  t->Paint();
  int changes = 0;
  t->OnFocusChange = [&](TObject*) { ++changes; };
  t->MouseMove({}, 60, 80);
  EXPECT_EQ(t->FocusedSlide(), 1);
  // The test calls no paint after the move, so the focus rectangle has to reach the surface as
  // part of handling the mouse.
  EXPECT_EQ(t->Surface().GetPixel(12, 40), clBlue);  // left edge X + 2
  t->MouseMove({}, 61, 81);
  EXPECT_EQ(changes, 1);
  t->MouseMove({}, 60, 200);
  EXPECT_EQ(t->FocusedSlide(), 2);
  EXPECT_EQ(t->Surface().GetPixel(12, 40), clSilver);  // erased in the face colour
  EXPECT_EQ(changes, 2);
  t->MouseMove({}, 3, 3);
  EXPECT_EQ(t->FocusedSlide(), 0);
  t->SetFocusLinewidth(0);
  t->MouseMove({}, 60, 80);
  EXPECT_EQ(t->FocusedSlide(), 0);
  // Still 3: the third change was leaving slide 2 for the margin. With a line width of 0 the move
  // onto slide 1 sets no focus and fires nothing.
  EXPECT_EQ(changes, 3);
}

TEST(Thumbnails, AssignCopiesTheSettingsButNotTheSelection) {
  TAppGuard app;
  auto a = NewThumbs(), b = NewThumbs();
  a->SetSlideSize(80);
  a->SetMax(500);
  a->SetColorMark(clRed);
  a->SetColorCover(clYellow);
  a->SetSlideSelectMode(ssmMultiple);
  a->SetSlideSelected(3, true);
  a->SetFirstThumbIdx(9.5);
  a->OnSlideRendered = [](TObject*, TCanvas&, int32_t, int32_t, int32_t) {};
  a->OnImageClick = [](TObject*, int32_t, int32_t, int32_t) {};
  b->Assign(a.get());
  EXPECT_EQ(b->SlideSize(), 80);
  EXPECT_EQ(b->Max(), 500);
  EXPECT_EQ(b->ColorCover(), clYellow);
  // Compared with the stored position of the source, not with 9.5, because the setter may adjust
  // what it is given.
  EXPECT_EQ(b->FirstThumbIdx(), a->FirstThumbIdx());
  // From here on the test pins what Assign leaves out: mark colour, selection mode, selection and
  // the OnSlideRendered handler keep the target's own values, whereas OnImageClick is carried
  // over.
  EXPECT_EQ(b->ColorMark(), clBlack);
  EXPECT_EQ(b->SlideSelectMode(), ssmSingle);
  EXPECT_FALSE(b->SlideSelected(3));
  EXPECT_FALSE(b->OnSlideRendered);
  EXPECT_TRUE(b->OnImageClick);
  EXPECT_THROW(b->Assign(nullptr), EConvertError);
}

TEST(Thumbnails, PaintedPicture) {
  TAppGuard app;
  auto t = NewThumbs();
  t->SetBounds(0, 0, 300, 330);
  t->SetMax(9);
  t->SetSlideSelected(4, true);
  TBitmap pic(40, 30);
  pic.Canvas().Brush().SetColor(clSkyBlue);
  pic.Canvas().FillRect(TRect(0, 0, 40, 30));
  pic.Canvas().Brush().SetColor(clMaroon);
  pic.Canvas().Ellipse(5, 5, 35, 25);
  // Mixes several kinds of slide in one picture: ids divisible by 3 show the bitmap, 5 carries a
  // mark, 4 is selected and the others keep the default look. The bitmap stays the test's own, as
  // the control does not free a buffer that a handler puts in.
  t->OnImageRequest = [&](TObject*, int32_t id, TImageRequestProcessing& how, int32_t& mark, TBitmap*& buf) {
    if (id % 3 == 0) {
      how = irpShowSlide;
      buf = &pic;
    }
    if (id == 5) mark = 2;
  };
  t->SetFirstThumbIdx(3.5);
  TBitmap shot(300, 330);
  t->PaintTo(shot);
  widgettest::ExpectGolden(shot, "thumbnails.png");
}
