// Helpers shared by the implementation files of Qel_ntabed (not part of its
// interface).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "qel/controls/Qel_ntabed.h"

namespace qel {

class TNTabEd::TInternalSuppress {
 public:
  explicit TInternalSuppress(TNTabEd& Ed) : FEd(Ed), FOld(Ed.FInternSuppPaint) { FEd.FInternSuppPaint = true; }
  ~TInternalSuppress() { FEd.FInternSuppPaint = FOld; }
  TInternalSuppress(const TInternalSuppress&) = delete;
  TInternalSuppress& operator=(const TInternalSuppress&) = delete;

 private:
  TNTabEd& FEd;
  bool FOld;
};

class TNTabEd::TDetachChange {
 public:
  explicit TDetachChange(TNTabEd& Ed) : FEd(Ed) { FEd.FData->OnChange = nullptr; }
  ~TDetachChange() {
    FEd.FData->OnChange = [Ed = &FEd](TObject* Sender) { Ed->DataHasChanged(Sender); };
  }
  TDetachChange(const TDetachChange&) = delete;
  TDetachChange& operator=(const TDetachChange&) = delete;

 private:
  TNTabEd& FEd;
};

}  // namespace qel

namespace qel::detail {

inline constexpr uint8_t tsInvalid = 0x01;
inline constexpr uint8_t tsEmpty = 0x02;
inline constexpr uint8_t tsLocked = 0x10;
inline constexpr uint8_t tsMarkA = 0x40;
inline constexpr uint8_t tsMarkB = 0x80;

// What a scan of clipboard text found: the numbers, the most numbers in one
// line (the last line too) and the line feeds met after the first number.
struct TClipScan {
  int64_t Numbers = 0;
  int64_t MaxPerLine = 0;
  int64_t LineFeeds = 0;
};

// Reads the numbers of Text as the editor's extraction does: TAB, CR and ','
// separate like blanks, a number starts with '+', '-', '.' or a digit and is
// read by ScanFPNum (exponents allowed, '.' or ','), and every line feed
// after the first number starts the next line.  Store(i, j, x) gets each
// number with its place in its line and its line (both from 0).
TClipScan ScanClipText(std::string_view Text, const std::function<void(int64_t i, int64_t j, double x)>& Store);

// The shortest text that reads back as X ("1E+300", "-2.5E-300"; "NAN",
// "INF", "-INF"): what the editor writes where a cell cannot show its
// number in full, so that the text can be pasted back.
std::string ExactNumberText(double X);
// X from such a text or any decimal number ('.' or ','), false for other text.
bool ReadNumberText(std::string_view Text, double& X);

}  // namespace qel::detail
