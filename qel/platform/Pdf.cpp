/*
 * Writes a list of bitmaps as a PDF 1.4 file with one full-page image per page. WritePdf emits the
 * objects strictly in sequence and notes the byte offset of each, because the cross-reference
 * table at the end must point at them. Object numbers follow from the page index, so references
 * can be written before their targets exist. Compress supplies the image data, PdfString the title
 * and Num the page sizes. Failures to create or write the file are thrown as exceptions.
 */
#include "qel/platform/detail/Pdf.h"

#include <zlib.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "qel/platform/Exceptions.h"
#include "qel/platform/detail/NoCancel.h"

namespace qel::detail {

namespace {

// A PDF text string: printable ASCII as it is (escaped), anything else as
// UTF-16BE with its byte-order mark.
std::string PdfString(const std::string& S) {
  bool ascii = true;
  for (unsigned char c : S)
    if (c < 0x20 || c > 0x7E) ascii = false;
  if (ascii) {
    std::string out = "(";
    for (char c : S) {
      // Unescaped parentheses or backslashes would end or alter the literal string.
      if (c == '(' || c == ')' || c == '\\') out += '\\';
      out += c;
    }
    return out + ")";
  }
  static const char* hex = "0123456789ABCDEF";
  std::string out = "<FEFF";
  auto unit = [&](uint32_t u) {
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(u >> shift) & 15];
  };
  for (size_t i = 0; i < S.size();) {
    const auto c = static_cast<unsigned char>(S[i]);
    // A byte that starts no sequence, or one cut off by the end of the string, becomes U+FFFD and
    // uses up one byte, so the loop still advances.
    uint32_t cp = 0xFFFD;
    size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < S.size()) {
      cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(S[i + 1]) & 0x3Fu);
      n = 2;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < S.size()) {
      cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(S[i + 1]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(S[i + 2]) & 0x3Fu);
      n = 3;
    } else if ((c & 0xF8) == 0xF0 && i + 3 < S.size()) {
      cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(S[i + 1]) & 0x3Fu) << 12) |
           ((static_cast<unsigned char>(S[i + 2]) & 0x3Fu) << 6) | (static_cast<unsigned char>(S[i + 3]) & 0x3Fu);
      n = 4;
    }
    // Above U+FFFF a surrogate pair is needed: U+1F600 leaves 0xF600, which gives D83D and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
    i += n;
  }
  return out + ">";
}

// The page's pixels as RGB bytes, deflated row by row.
std::string Compress(const TBitmap& Page) {
  z_stream z{};
  if (deflateInit(&z, 6) != Z_OK) throw EOutOfMemory("Out of memory");
  std::string out;
  std::vector<uint8_t> row(static_cast<size_t>(Page.Width()) * 3);
  std::vector<uint8_t> buf(1 << 16);
  // Runs deflate until it leaves room in the buffer. A full buffer may mean that more output is
  // pending, so the next row must not replace next_in before then.
  auto pump = [&](int flush) {
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      deflate(&z, flush);
      out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  for (int32_t y = 0; y < Page.Height(); ++y) {
    const uint8_t* src = Page.ScanLine(y);  // B, G, R, A
    for (int32_t x = 0; x < Page.Width(); ++x) {
      row[static_cast<size_t>(x) * 3] = src[x * 4 + 2];
      row[static_cast<size_t>(x) * 3 + 1] = src[x * 4 + 1];
      row[static_cast<size_t>(x) * 3 + 2] = src[x * 4];
    }
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(row.size());
    pump(Z_NO_FLUSH);
  }
  // Z_FINISH writes out what deflate still holds back and the stream's trailer; without it the
  // image data would be incomplete.
  pump(Z_FINISH);
  deflateEnd(&z);
  return out;
}

// Points with two decimals.
std::string Num(double V) {
  // Rounds to whole hundredths, for values that are not negative: 595.276 becomes 59528 and prints
  // as "595.28". Integer formatting keeps the decimal point independent of the locale, and a
  // fraction below 10 needs its leading zero, as in "12.05".
  const auto hundredths = static_cast<long long>(V * 100 + 0.5);
  const long long frac = hundredths % 100;
  return std::to_string(hundredths / 100) + (frac < 10 ? ".0" : ".") + std::to_string(frac);
}

}  // namespace

void WritePdf(const std::string& FileName, const std::vector<const TBitmap*>& Pages, int32_t Dpi,
              const std::string& Title) {
  // Closed on every way out; what a failed or cancelled write left behind
  // goes with the close, which never acts on a cancellation.
  struct TCloser {
    void operator()(FILE* F) const {
      const TCancelHeld held;
      std::fclose(F);
    }
  };
  std::unique_ptr<FILE, TCloser> f(std::fopen(FileName.c_str(), "wb"));
  if (!f) throw EFCreateError("Cannot create file \"" + FileName + "\". " + SysErrorMessage(errno));
  std::vector<long> offsets;  // of objects 1..n
  long pos = 0;
  // All output goes through here, so pos stays equal to the number of bytes written; the offsets
  // and startxref rely on that.
  auto put = [&](const std::string& s) {
    if (std::fwrite(s.data(), 1, s.size(), f.get()) != s.size())
      throw EWriteError("Cannot write file \"" + FileName + "\". " + SysErrorMessage(errno));
    pos += static_cast<long>(s.size());
  };
  auto object = [&](const std::string& body) {
    // The offset is recorded first, so the size of the vector is the number of the object being
    // written.
    offsets.push_back(pos);
    put(std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n");
  };
  // The bytes above 127 in the second line's comment mark the file as binary for tools that would
  // otherwise treat it as text.
  put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  const size_t n = Pages.size();
  // 1 catalog, 2 page tree, 3 info; page k: 4 + 3k page, image, contents.
  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // The first page gets objects 4, 5 and 6, the second 7, 8 and 9. The order of the writes in the
  // page loop below must match.
  for (size_t k = 0; k < n; ++k) kids += std::to_string(4 + 3 * k) + " 0 R ";
  object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  object("<< /Title " + PdfString(Title) + " /Producer (Qel) >>");
  for (size_t k = 0; k < n; ++k) {
    const TBitmap& page = *Pages[k];
    // PDF measures in points, 72 to the inch: 2480 pixels at 300 dpi are 595.2 points.
    const double w = page.Width() * 72.0 / Dpi, h = page.Height() * 72.0 / Dpi;
    const std::string id = std::to_string(4 + 3 * k);
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Num(w) + " " + Num(h) + "] /Resources << /XObject << /Im0 " +
           std::to_string(5 + 3 * k) + " 0 R >> >> /Contents " + std::to_string(6 + 3 * k) + " 0 R >>");
    const std::string data = Compress(page);
    // Does by hand what object does, because the stream data is written as a separate piece.
    offsets.push_back(pos);
    put(std::to_string(offsets.size()) + " 0 obj\n<< /Type /XObject /Subtype /Image /Width " +
        std::to_string(page.Width()) + " /Height " + std::to_string(page.Height()) +
        " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length " + std::to_string(data.size()) +
        " >>\nstream\n");
    put(data);
    put("\nendstream\nendobj\n");
    // An image fills a unit square, so the matrix scales it to the page's width and height.
    const std::string draw = "q " + Num(w) + " 0 0 " + Num(h) + " 0 0 cm /Im0 Do Q";
    object("<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw + "\nendstream");
  }
  const long xref = pos;
  // Entry 0 is the head of the free list, hence one entry more than there are objects.
  std::string table = "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (long o : offsets) {
    const std::string digits = std::to_string(o);
    // Each entry must be exactly 20 bytes, including the blank before the newline: offset 1234
    // becomes "0000001234 00000 n ". The min keeps the padding length from wrapping below zero.
    table += std::string(10 - std::min<size_t>(digits.size(), 10), '0') + digits + " 00000 n \n";
  }
  put(table + "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R /Info 3 0 R >>\nstartxref\n" +
      std::to_string(xref) + "\n%%EOF\n");
  // Small writes may still sit in the stdio buffer, and the closer ignores the result of fclose,
  // so a late write error has to be caught here.
  if (std::fflush(f.get()) != 0) throw EWriteError("Cannot write file \"" + FileName + "\". " + SysErrorMessage(errno));
}

}  // namespace qel::detail
