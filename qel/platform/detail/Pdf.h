// A PDF file of page pictures, for the printer.  Hand-written because the
// contract is tiny (one image per page, nothing to lay out) and no library
// Debian ships writes PDF without bringing a whole graphics stack: each page
// is one RGB image XObject, Flate-compressed through zlib, drawn over the
// whole page, whose size in points is its pixels at Dpi.
#pragma once

#include <string>
#include <vector>

#include "qel/platform/Graphics.h"

namespace qel::detail {

// Writes the pages (at least one) to FileName; Title becomes the document's
// title.  Raises EFCreateError or EWriteError with the file's name and the
// reason.
void WritePdf(const std::string& FileName, const std::vector<const TBitmap*>& Pages, int32_t Dpi,
              const std::string& Title);

}  // namespace qel::detail
