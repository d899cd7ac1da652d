// Draws frames, shapes, chart marks and rotated text into a bitmap and saves it
// as PNG: canvas_tour [folder]
#include <cstdio>
#include <exception>
#include <string>

#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Graphics.h"
#include "picture_output.h"

using namespace qel;

// The function try block also covers the construction of out, so an exception from reading the
// arguments, drawing or saving ends in the one handler and exit status 1.
int main(int argc, char** argv) try {
  const TPictureOutput out(argc, argv);
  TBitmap bmp;
  bmp.SetSize(420, 260);
  TCanvas& c = bmp.Canvas();
  c.Brush().SetColor(clWhite);
  c.FillRect(Rect(0, 0, 420, 260));

  DrawFrame(c, fsRaised, 0, 0, 419, 259, clWhite, clSilver, clGray, clBlack, clBlack);
  DrawFrame(c, fsLowered, 10, 10, 200, 120, clWhite, clSilver, clGray, clBlack, clBlack);

  c.Pen().SetColor(clNavy);
  c.Brush().SetColor(clSkyBlue);
  c.Ellipse(20, 20, 110, 80);
  c.Brush().SetStyle(bsDiagCross);
  c.Brush().SetColor(clRed);
  c.Rectangle(120, 20, 190, 80);
  // The brush keeps its style between shapes: without this the pie would be hatched like the
  // rectangle.
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(clYellow);
  c.Pie(20, 85, 80, 115, 80, 100, 20, 85);
  // The points go to every second tip in turn, so the closed outline crosses itself and forms a
  // five-pointed star.
  const TPoint star[] = {{140, 85}, {150, 115}, {125, 95}, {155, 95}, {130, 115}};
  c.Polygon(star);

  // the first 52 marks in a grid
  c.Pen().SetColor(clBlack);
  c.Brush().SetColor(clWhite);
  // Thirteen marks to a row, four rows: mark 51 is in column 12 of row 3, at x 388, y 68.
  for (int m = 0; m < 52; ++m) DrawMarkOnCanvas(c, static_cast<uint8_t>(m), 220 + (m % 13) * 14, 20 + (m / 13) * 16);

  c.Font().SetName("Arial");
  c.Font().SetSize(12);
  c.Font().SetColor(clBlack);
  c.Brush().SetStyle(bsClear);
  c.TextOut(20, 135, "Qel canvas: frames, shapes, marks");
  c.Font().SetStyle({fsBold, fsItalic});
  c.Font().SetColor(clMaroon);
  c.TextOut(20, 160, "Bold italic 12 pt, 0.5 \xC2\xB1 0.1 \xC2\xB5m");
  c.Font().SetStyle({});
  // The angle counts in tenths of a degree, so 450 is 45 degrees.
  c.Font().SetOrientation(450);
  c.Font().SetColor(clGreen);
  c.TextOut(300, 240, "rotated 45\xC2\xB0");

  out.Save(bmp, "canvas_tour.png");
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "canvas_tour: %s\n", e.what());
  return 1;
}
