// Element data of the chemistry package: symbols, names, masses, van der Waals
// radii, electron configurations and the periodic layout of the elements
// Z = 1..103, the energies of the characteristic X-ray lines used in
// energy-dispersive X-ray analysis, CAS registry numbers and a reversible
// compression of chemical names by a fixed dictionary of 128 name fragments.
//
// Sources: tools/gen_chem_tables.py builds the names, isotope masses, average
// weights, configurations and X-ray lines (python3-periodictable, xraylib);
// the symbols, mass numbers, radii, layout and dictionary are written here.
// Exact masses are the isotope masses of the listed mass numbers (1e-6 u);
// average weights are the classical standard atomic weights where they are
// listed, modern standard weights elsewhere (see Qel_cdata_tables.cpp).
// X-ray energies in keV, masses in u, radii in Angstrom.
//
// Failures: an atomic number outside 1..103 gives "" or 0; the single-element
// X-ray lookup gives -1 outside Z = 4..92; malformed CAS text gives false.
// Names are compressed byte by byte; only ASCII names round-trip (bytes from
// 128 up are fragment codes in a compressed name and pass through unchanged
// when compressing).
//
// Threads: every routine is pure and safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qel/core/Qel_qelbase.h"

namespace qel {

std::string CElemSymb(int32_t Z);
std::string CElemName(int32_t Z);
// Exact, case-sensitive comparison with the 103 symbols; 0 when none matches.
int32_t AtomicNumber(std::string_view Symbol);
int32_t IntAtWeight(int32_t Z);
double ExactAtWeight(int32_t Z);
double ChemAtWeight(int32_t Z);
// 0 for Z outside 1..53 and where no radius is known.
double VDWRadius(int32_t Z);
int32_t NumOuterElectrons(int32_t Z);
std::string ShortElectronConfig(int32_t Z);
std::string FullElectronConfig(int32_t Z);
// Column 0..17 and row 0..8 of the periodic layout; both 0 outside 1..103.
void PerSysCoord(int32_t Z, int32_t& Column, int32_t& Row);

// The K-alpha, L-alpha and M-alpha energies of Z (0 for an absent line) and
// the number of lines present; -1 for Z outside 4..92.
int32_t GetEDXLines(int32_t Z, double& KAlpha, double& LAlpha, double& MAlpha);
// Every line in LowEnergy <= E <= HighEnergy, ascending, with its element.
int32_t GetEDXLines(double LowEnergy, double HighEnergy, TDoubleArray& Energies, TIntArray& AtomicNumbers);

// CAS registry numbers: the number without hyphens, the last digit checks.
bool CheckCASNr(int32_t CASNr);
std::string FormatCASNr(int32_t CASNr);
// Accepts "<digits>-<2 digits>-<1 digit>" (blanks around allowed), decimal
// digits only: a sign, a hexadecimal prefix or any other character gives
// false with CASNr unchanged, as does a number beyond the Integer range.
// CASNr receives the number whenever it converts, even when the check digit
// then fails.
bool ConvertStrToCASNr(std::string_view Text, int32_t& CASNr);

std::string CompressChemName(std::string_view Name);
std::string DeCompressChemName(std::string_view Name);

}  // namespace qel
