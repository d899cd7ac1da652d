/*
 * Runs a print job on bitmaps kept in memory. BeginDoc and NewPage each add a page and point the
 * canvas at it; EndDoc detaches the canvas and then delivers the pages to a PDF file, the lp
 * command or both. FPrinting guards the order of calls, and the paper and resolution settings are
 * locked while it is set, so the pages of a job share one size. Finished pages stay until the next
 * BeginDoc.
 */
#include "qel/platform/Printers.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "qel/platform/System.h"
#include "qel/platform/detail/NoCancel.h"
#include "qel/platform/detail/Pdf.h"

extern char** environ;

namespace qel {

TPrinter::TPrinter() : FCanvas(std::make_unique<TCanvas>()) {
  FCanvas->SetPrinterCanvas(true);
  FCanvas->Font().SetPixelsPerInch(FResolution);
}
TPrinter::~TPrinter() = default;

void TPrinter::SetResolution(int32_t Dpi) {
  if (FPrinting) throw EPrinter("Printing in progress");
  if (Dpi < 1) return;
  // The size is read before the resolution changes and set again afterwards, so the font keeps its
  // size in points.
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
  // An inch is 254 tenths of a millimetre: A4 at 300 dpi is 2100 * 300 / 254, about 2480 pixels
  // wide. Landscape swaps the two sides.
  return MulDiv(FOrientation == poPortrait ? FPaperW : FPaperH, FResolution, 254);
}
int32_t TPrinter::PageHeight() const {
  return MulDiv(FOrientation == poPortrait ? FPaperH : FPaperW, FResolution, 254);
}

void TPrinter::AddPage() {
  // The canvas keeps a plain pointer to the page. The bitmap is allocated on its own, so it stays
  // in place when the vector grows.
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
  // The job counts as ended before anything is delivered. If the file or the queue fails, the
  // pages remain for another SaveToPDF, but OnEndDoc is not called.
  FPrinting = false;
  FCanvas->SetSurface(nullptr);
  if (!FileName.empty()) SaveToPDF(FileName);
  if (PrintToQueue) SendToQueue();
  if (OnEndDoc) OnEndDoc(this);
}

namespace {
std::string FindInPath(const std::string& Name) {
  const char* path = getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    // Empty PATH entries are skipped, not taken as the current directory.
    if (end > start) {
      const std::string file = dirs.substr(start, end - start) + "/" + Name;
      if (access(file.c_str(), X_OK) == 0) return file;
    }
    start = end + 1;
  }
  return {};
}
}  // namespace

bool TPrinter::QueueAvailable() { return !FindInPath("lp").empty(); }

void TPrinter::SaveToPDF(const std::string& AFileName) const {
  if (FPages.empty()) throw EPrinter("No pages to save");
  std::vector<const TBitmap*> pages;
  for (const auto& p : FPages) pages.push_back(p.get());
  try {
    detail::WritePdf(AFileName, pages, FResolution, Title);
  } catch (const EStreamError& e) {
    throw EPrinter(e.Message());
  }
}

void TPrinter::SendToQueue() const {
  const std::string lp = FindInPath("lp");
  if (lp.empty()) throw EPrinter("There is no print queue (lp is not installed)");
  const char* tmp = getenv("TMPDIR");
  std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/qel-print-XXXXXX.pdf";
  // The 4 is the length of ".pdf", which follows the X characters that mkstemps replaces in name.
  // The descriptor is not needed, as WritePdf opens the file by name.
  const int fd = mkstemps(name.data(), 4);
  if (fd < 0) throw EPrinter("Cannot create a file to print: " + SysErrorMessage(errno));
  detail::CloseHeld(fd);
  // Deletes the temporary file on every way out, and on success only after lp has exited.
  struct Remove {
    const std::string& Name;
    ~Remove() { unlink(Name.c_str()); }
  } remove{name};
  SaveToPDF(name);
  std::vector<std::string> args{"lp", "-t", Title.empty() ? std::string("Qel") : Title};
  if (!Queue.empty()) args.insert(args.end(), {"-d", Queue});
  args.insert(args.end(), {"--", name});
  std::vector<char*> argv;
  // argv points into the strings of args, which must not change from here until the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns its error code instead of setting errno.
  const int err = posix_spawn(&pid, lp.c_str(), nullptr, nullptr, argv.data(), environ);
  if (err != 0) throw EPrinter("Cannot run lp: " + SysErrorMessage(err));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An lp ended by a signal has no exit code and is reported as -1.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw EPrinter("lp did not accept the job (status " +
                   std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
}

// Drops the job without delivering it or calling OnEndDoc. Aborted stays true until the next
// BeginDoc.
void TPrinter::Abort() {
  if (!FPrinting) throw EPrinter("Printing not in progress");
  FPrinting = false;
  FAborted = true;
  FPages.clear();
  FCanvas->SetSurface(nullptr);
}

// The reference is valid until the next BeginDoc or Abort, which delete the pages.
TBitmap& TPrinter::Page(int32_t Index) {
  if (Index < 0 || Index >= PageCount()) throw EPrinter("Page index out of range (" + std::to_string(Index) + ")");
  return *FPages[static_cast<size_t>(Index)];
}

TPrinter& Printer() {
  static TPrinter printer;
  return printer;
}

}  // namespace qel
