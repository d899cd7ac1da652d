// Printing to a PDF file and to the print queue: the file passes qpdf's
// check and its page images are the printer's bitmaps; lp gets the job's
// title and file as plain arguments.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qel/platform/Printers.h"
#include "qel/platform/tests/Guards.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;

namespace {

// Runs a command line of fixed words (no input from outside); its output.
std::string RunCommand(const std::string& Command, int& Status) {
  std::string out;
  FILE* p = popen(Command.c_str(), "r");
  if (!p) {
    Status = -1;
    return out;
  }
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  Status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

bool HaveQpdf() {
  int status = 0;
  RunCommand("qpdf --version >/dev/null 2>&1", status);
  return status == 0;
}

// A two-page job at a small resolution: shapes, text, and colours that tell
// the channels apart.
void PrintJob(TPrinter& P) {
  P.SetResolution(40);
  P.Title = "Spectra \xE2\x80\x93 run (3)";
  P.BeginDoc();
  TCanvas& c = P.Canvas();
  c.Brush().SetColor(static_cast<TColor>(0x2080F0));
  c.Pen().SetColor(clNavy);
  c.Ellipse(20, 30, 200, 160);
  c.Font().SetName("DejaVu Sans");
  c.Font().SetSize(12);
  c.TextOut(30, 200, "Page one");
  P.NewPage();
  c.Brush().SetColor(static_cast<TColor>(0x10E040));
  c.Rectangle(5, 5, P.PageWidth() - 5, 60);
  c.Pen().SetColor(clRed);
  c.MoveTo(0, P.PageHeight() - 1);
  c.LineTo(P.PageWidth(), 100);
  P.EndDoc();
}

}  // namespace

TEST(Printing, APdfOfTheJobPassesQpdfAndHoldsThePageBitmaps) {
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed (Debian package qpdf)";
  TTempDir dir;
  TPrinter& p = Printer();
  TRestore keepName(p.FileName, dir.Path("job (1).pdf"));
  TRestore keepTitle(p.Title);
  PrintJob(p);
  ASSERT_EQ(p.PageCount(), 2);
  int status = 0;
  const std::string file = "'" + p.FileName + "'";
  const std::string check = RunCommand("qpdf --check " + file + " 2>&1", status);
  EXPECT_EQ(status, 0) << check;
  // Which object holds each page's image, from qpdf's own reading.
  const std::string pages = RunCommand("qpdf --show-pages --with-images " + file, status);
  ASSERT_EQ(status, 0);
  std::vector<int> images;
  for (size_t at = pages.find("/Im0: "); at != std::string::npos; at = pages.find("/Im0: ", at + 1))
    images.push_back(std::atoi(pages.c_str() + at + 6));
  ASSERT_EQ(images.size(), 2u) << pages;
  for (int k = 0; k < 2; ++k) {
    const TBitmap& page = p.Page(k);
    const std::string rgb =
        RunCommand("qpdf --show-object=" + std::to_string(images[k]) + " --filtered-stream-data " + file, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(rgb.size(), static_cast<size_t>(page.Width()) * page.Height() * 3);
    for (int32_t y = 0; y < page.Height(); ++y)
      for (int32_t x = 0; x < page.Width(); ++x) {
        const uint32_t v = page.Bits()[static_cast<size_t>(y) * page.Width() + x];
        const size_t i = (static_cast<size_t>(y) * page.Width() + x) * 3;
        ASSERT_EQ(static_cast<uint8_t>(rgb[i]), (v >> 16) & 255) << x << "," << y;
        ASSERT_EQ(static_cast<uint8_t>(rgb[i + 1]), (v >> 8) & 255);
        ASSERT_EQ(static_cast<uint8_t>(rgb[i + 2]), v & 255);
      }
  }
  // The page is the paper at the printer's resolution: A4 in points.
  const std::string first = RunCommand("qpdf --show-object=4 " + file, status);
  EXPECT_NE(first.find("/MediaBox [ 0 0 595.80 842.40 ]"), std::string::npos) << first;
}

TEST(Printing, FailuresAreReportedAndThePagesStay) {
  TPrinter& p = Printer();
  TRestore keepName(p.FileName, std::string("/nonexistent-folder/job.pdf"));
  TRestore keepTitle(p.Title);
  EXPECT_THROW(PrintJob(p), EPrinter);
  EXPECT_FALSE(p.Printing());
  EXPECT_EQ(p.PageCount(), 2);
  TPrinter empty;
  EXPECT_THROW(empty.SaveToPDF("/tmp/never.pdf"), EPrinter);
}

TEST(Printing, TheQueueGetsTheFileThroughLpWithPlainArguments) {
  TTempDir dir;
  // A stand-in for lp that records its arguments and keeps the file.
  dir.Make("lp", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args\"\n"
                 "for a in \"$@\"; do f=\"$a\"; done; cp \"$f\" \"$(dirname \"$0\")/copy.pdf\"\n");
  chmod(dir.Path("lp").c_str(), 0755);
  const char* oldPath = getenv("PATH");
  const std::string saved = oldPath ? oldPath : "";
  setenv("PATH", (dir.Dir() + ":" + saved).c_str(), 1);
  TPrinter& p = Printer();
  TRestore keepQueue(p.PrintToQueue, true);
  TRestore keepDest(p.Queue, std::string("lab $(touch pwned)"));
  TRestore keepTitle(p.Title);
  EXPECT_TRUE(TPrinter::QueueAvailable());
  PrintJob(p);
  setenv("PATH", saved.c_str(), 1);
  const std::string args = dir.Read("args");
  EXPECT_EQ(args.substr(0, args.find("--\n") + 3),
            "-t\nSpectra \xE2\x80\x93 run (3)\n-d\nlab $(touch pwned)\n--\n");
  EXPECT_EQ(dir.Read("copy.pdf").substr(0, 8), "%PDF-1.4");
  EXPECT_NE(access("pwned", F_OK), 0);  // no shell ran the queue's name
  // Without lp the queue is refused with the reason.
  setenv("PATH", dir.Path("none").c_str(), 1);
  EXPECT_FALSE(TPrinter::QueueAvailable());
  EXPECT_THROW(PrintJob(p), EPrinter);
  setenv("PATH", saved.c_str(), 1);
}
