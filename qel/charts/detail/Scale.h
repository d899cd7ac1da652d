// Text forms of the axis scale's tick labels, for the scale and its tests;
// the settings copy the chart controls share.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "qel/platform/Classes.h"

namespace qel::detail {

// Number label text: Decimals >= 0 fixed with that many decimals; otherwise
// scientific with Digits significant digits (2..18) and the exponent cut to
// two digits, or a field of '*' when it needs more.
std::string ScaleNumberText(double Value, int32_t Decimals, int32_t Digits);
// Time label text of a value in seconds: a sign (blank or '-'), hours (two
// digits or more), minutes and seconds, with ".mmm" when asked; the value is
// rounded to whole milliseconds first.
std::string ScaleTimeText(double Seconds, bool WithMilliseconds);
// A plain count of days since 1899-12-30 (negative ones counting back with
// their fraction) in the platform's TDateTime form, rounded to the millisecond.
double ScaleDateValue(double Days);

// Copies Source's settings into Dest through their Assign, which takes the
// source's change handler too, and keeps Dest reporting to its own owner.
template <class T>
void AssignKeepingHandler(T& Dest, const T& Source) {
  if (&Dest == &Source) return;
  TNotifyEvent own = Dest.OnChange;
  Dest.Assign(&Source);
  Dest.OnChange = std::move(own);
}

}  // namespace qel::detail
