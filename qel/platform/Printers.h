// The printer: a canvas that prints into page bitmaps at a settable
// resolution, so printed output can be inspected (and saved) like any bitmap.
// A finished job (EndDoc) also goes to a PDF file when FileName is set (each
// page one compressed image at the printer's resolution), and to the
// system's print queue through the lp command when PrintToQueue is on.
//
// Failures: EPrinter for calls in the wrong state, and from EndDoc when the
// PDF cannot be written or lp is missing or fails (the pages stay).
// Threads: the printer is process-wide and unlocked (the user-interface thread's).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qel/platform/Graphics.h"

namespace qel {

QEL_DECLARE_EXCEPTION(EPrinter, Exception);

enum TPrinterOrientation : uint8_t { poPortrait, poLandscape };

// Pages are white bitmaps of PageWidth x PageHeight pixels; the canvas draws on
// the current page between BeginDoc and EndDoc and is recognisable as the
// printer's (TCanvas::IsPrinterCanvas).  Its font measures at the printer's
// resolution.  Outside a job the canvas has no page: it measures but draws nothing.
class TPrinter : public TObject {
 public:
  TPrinter();
  ~TPrinter() override;
  TPrinter(const TPrinter&) = delete;
  TPrinter& operator=(const TPrinter&) = delete;

  TCanvas& Canvas() { return *FCanvas; }
  // Dots per inch (default 300); EPrinter while printing.
  int32_t Resolution() const { return FResolution; }
  void SetResolution(int32_t Dpi);
  // The paper in tenths of a millimetre (default A4, 2100 x 2970).
  void SetPaperSize(int32_t WidthTenthMM, int32_t HeightTenthMM);
  TPrinterOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TPrinterOrientation Value);
  int32_t PageWidth() const;
  int32_t PageHeight() const;
  std::string Title;

  // EPrinter "Printing in progress" / "Printing not in progress" when the state is wrong.
  void BeginDoc();
  void NewPage();
  void EndDoc();
  // Ends the job and drops its pages.
  void Abort();
  bool Printing() const { return FPrinting; }
  bool Aborted() const { return FAborted; }
  int32_t PageNumber() const { return static_cast<int32_t>(FPages.size()); }
  // The pages of the running or the last finished job.
  int32_t PageCount() const { return static_cast<int32_t>(FPages.size()); }
  TBitmap& Page(int32_t Index);
  TNotifyEvent OnEndDoc;

  // Where EndDoc sends the job besides keeping its pages: a PDF file ("" for
  // none), and the print queue (Queue names lp's destination; "" its
  // default).  lp gets the title and the file as arguments of its own, never
  // through a shell.
  std::string FileName;
  bool PrintToQueue = false;
  std::string Queue;
  // Writes the pages of the last finished job as a PDF file; EPrinter
  // without pages or when the file cannot be written.
  void SaveToPDF(const std::string& AFileName) const;
  // Whether lp is there (found in PATH).
  static bool QueueAvailable();

 private:
  void AddPage();
  void SendToQueue() const;
  std::unique_ptr<TCanvas> FCanvas;
  std::vector<std::unique_ptr<TBitmap>> FPages;
  int32_t FResolution = 300;
  int32_t FPaperW = 2100, FPaperH = 2970;
  TPrinterOrientation FOrientation = poPortrait;
  bool FPrinting = false;
  bool FAborted = false;
};

// The process's printer.
TPrinter& Printer();

}  // namespace qel
