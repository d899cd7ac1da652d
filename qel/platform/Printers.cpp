#include "qel/platform/Printers.h"

#include "qel/platform/System.h"

namespace qel {

TPrinter::TPrinter() : FCanvas(std::make_unique<TCanvas>()) {
  FCanvas->SetPrinterCanvas(true);
  FCanvas->Font().SetPixelsPerInch(FResolution);
}
TPrinter::~TPrinter() = default;

void TPrinter::SetResolution(int32_t Dpi) {
  if (FPrinting) throw EPrinter("Printing in progress");
  if (Dpi < 1) return;
  const int32_t size = FCanvas->Font().Size();
  FResolution = Dpi;
  FCanvas->Font().SetPixelsPerInch(Dpi);
  FCanvas->Font().SetSize(size);
}

void TPrinter::SetPaperSize(int32_t WidthTenthMM, int32_t HeightTenthMM) {
  if (FPrinting) throw EPrinter("Printing in progress");
  if (WidthTenthMM > 0 && HeightTenthMM > 0) FPaperW = WidthTenthMM, FPaperH = HeightTenthMM;
}

void TPrinter::SetOrientation(TPrinterOrientation Value) {
  if (FPrinting) throw EPrinter("Printing in progress");
  FOrientation = Value;
}

int32_t TPrinter::PageWidth() const {
  return MulDiv(FOrientation == poPortrait ? FPaperW : FPaperH, FResolution, 254);
}
int32_t TPrinter::PageHeight() const {
  return MulDiv(FOrientation == poPortrait ? FPaperH : FPaperW, FResolution, 254);
}

void TPrinter::AddPage() {
  FPages.push_back(std::make_unique<TBitmap>(PageWidth(), PageHeight()));
  FCanvas->SetSurface(FPages.back().get());
}

void TPrinter::BeginDoc() {
  if (FPrinting) throw EPrinter("Printing in progress");
  FPages.clear();
  FPrinting = true;
  FAborted = false;
  FCanvas->ResetClipRect();
  FCanvas->MoveTo(0, 0);
  AddPage();
}

void TPrinter::NewPage() {
  if (!FPrinting) throw EPrinter("Printing not in progress");
  FCanvas->MoveTo(0, 0);
  AddPage();
}

void TPrinter::EndDoc() {
  if (!FPrinting) throw EPrinter("Printing not in progress");
  FPrinting = false;
  FCanvas->SetSurface(nullptr);
  if (OnEndDoc) OnEndDoc(this);
}

void TPrinter::Abort() {
  if (!FPrinting) throw EPrinter("Printing not in progress");
  FPrinting = false;
  FAborted = true;
  FPages.clear();
  FCanvas->SetSurface(nullptr);
}

TBitmap& TPrinter::Page(int32_t Index) {
  if (Index < 0 || Index >= PageCount()) throw EPrinter("Page index out of range (" + std::to_string(Index) + ")");
  return *FPages[static_cast<size_t>(Index)];
}

TPrinter& Printer() {
  static TPrinter printer;
  return printer;
}

}  // namespace qel
