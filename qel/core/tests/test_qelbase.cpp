/*
 * Tests the global progress counter and its callback, the rectangle types, the error class
 * hierarchy, and the constant and word tables. The counter lives for the whole process and no test
 * here sets it back, so the start-up test has to run before the one that reports progress. The
 * table tests spot-check single entries against literals or recomputed values, which catches a
 * table that has slipped against the enum or number that indexes it.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "qel/core/Qel_qelbase.h"
#include "qel/core/Qel_univconst.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;

TEST(Qelbase, GlobalsAfterStartUp) {
  EXPECT_EQ(ProcStat.load(), 0.0);
  EXPECT_EQ(LastProcStat, 0.0);
  EXPECT_FALSE(AbortMathProc.load());
  EXPECT_FALSE(static_cast<bool>(MathFeedBackProc));
}

TEST(Qelbase, ReportProgressGrowsAndCallsBack) {
  // Taken as a baseline because the counter may already have been advanced by whatever ran earlier
  // in the process.
  const double start = ProcStat;
  ReportProgress();  // no callback: only the counter grows
  EXPECT_EQ(ProcStat.load(), start + 1);
  std::vector<double> seen;
  {
    // The callback captures the local vector by reference, so it must be gone before this test
    // returns; the restore at the end of the block puts the empty callback back.
    TRestore keep(MathFeedBackProc);
    MathFeedBackProc = [&](double v) { seen.push_back(v); };
    ReportProgress(2.5);
    ReportProgress();
  }
  EXPECT_FALSE(MathFeedBackProc);
  // The callback receives the running total, not the step: 1 from the first call, plus 2.5 gives
  // start + 3.5, plus the default 1 gives start + 4.5.
  EXPECT_EQ(seen, (std::vector<double>{start + 3.5, start + 4.5}));
}

TEST(Qelbase, RectCornersAreTheEdges) {
  TRectDouble r(1, 2, 3, 4);
  r.SetTopLeft({10, 2});
  EXPECT_EQ(r.Left, 10);
  EXPECT_EQ(r.BottomRight(), (TPointDouble{3, 4}));
  // Writing an edge directly must show in the corner read next, so a corner may not be a
  // separately stored copy.
  r.Bottom = -1;
  EXPECT_EQ(r.BottomRight().Y, -1);
  r.SetBottomRight(TPointDouble{7, 8});
  EXPECT_EQ(r, TRectDouble(10, 2, 7, 8));
  EXPECT_EQ(TRectDouble(r.TopLeft(), r.BottomRight()), r);
  TRect p(1, 2, 5, 7);
  p.SetTopLeft({1, 0});
  EXPECT_EQ(p.Top, 0);
  EXPECT_EQ(p.Height(), 7);
  EXPECT_EQ(TRectDouble(), TRectDouble(0, 0, 0, 0));
}

TEST(Qelbase, ErrorClassesDeriveFromEQELError) {
  auto raise = [](int k) {
    switch (k) {
      case 0: throw EQELMatrixError("Component \"M\": x");
      case 1: throw EQELStringlError("x");
      case 2: throw EQELCpuIdError("x");
      default: throw EQELVectorError("x");
    }
  };
  for (int k = 0; k < 4; ++k) EXPECT_THROW(raise(k), EQELError);
  // framework errors stay outside
  bool caughtAsQel = false, caughtAsConvert = false;
  // The inner handler must let the conversion error through to the outer one; code that catches
  // EQELError does not swallow it.
  try {
    try {
      StrToInt("x");
    } catch (const EQELError&) {
      caughtAsQel = true;
    }
  } catch (const EConvertError&) {
    caughtAsConvert = true;
  }
  EXPECT_FALSE(caughtAsQel);
  EXPECT_TRUE(caughtAsConvert);
}

TEST(Univconst, ValuesAndTable) {
  EXPECT_EQ(uc_LnFactorial.size(), 1001u);
  EXPECT_EQ(uc_LnFactorial[0], 0.0);
  EXPECT_EQ(uc_LnFactorial[1], 0.0);
  EXPECT_EQ(uc_LnFactorial[2], 0.693147180559945);
  EXPECT_EQ(uc_LnFactorial[1000], 5912.12817848816);
  // ln n! equals lgamma(n + 1). The tolerance is relative because the entries carry about 15
  // significant digits; the steps of 37 end at 964, and entry 1000 is checked literally above.
  for (int n = 2; n <= 1000; n += 37) {
    const double exact = std::lgamma(n + 1.0);
    EXPECT_NEAR(uc_LnFactorial[n], exact, std::fabs(exact) * 1e-14 + 1e-15) << n;
  }
  EXPECT_LT(static_cast<double>(uc_MaxDouble), DBL_MAX);
  EXPECT_EQ(static_cast<double>(uc_MaxDouble), 1.7e308);
  EXPECT_EQ(uc_MaxInt64, INT64_MAX);
  EXPECT_GT(uc_MinExtended, 0.0L);
  // Only the smallest positive long double becomes zero when halved; twice that value would still
  // halve to something positive.
  EXPECT_EQ(uc_MinExtended / 2, 0.0L);
  // the 20-digit constants against long double evaluations
  const long double eps = 4 * LDBL_EPSILON;
  EXPECT_NEAR(uc_ln2, std::log(2.0L), eps);
  EXPECT_NEAR(uc_e, std::exp(1.0L), 2 * eps * 3);
  EXPECT_NEAR(uc_sqrt2pi, std::sqrt(2 * 3.14159265358979323846264L), 3 * eps);
  EXPECT_NEAR(uc_lnMaxDouble, std::log(1.7e308L), 709 * eps);
  EXPECT_NEAR(uc_GoldenR, (1 + std::sqrt(5.0L)) / 2, 2 * eps);
}

TEST(Qelbase, WordTables) {
  // Month tables count from 0, so index 2 is March, and weekdays start with Monday at 0. NumWords
  // is indexed by the number itself: 12 gives "zwölf".
  EXPECT_EQ(MonthShort[lgGerman][0], "Jän");
  EXPECT_EQ(MonthShort[lgGerman][2], "Mär");
  EXPECT_EQ(MonthShort[lgFrench][5], "juin");
  EXPECT_EQ(MonthLong[lgFrench][1], "février");  // no trailing blank
  EXPECT_EQ(MonthLong[lgSpanish][4], "mayo");
  EXPECT_EQ(MonthLong[lgUnknown][11], "M12");
  EXPECT_EQ(NumWords[lgFrench][1], "un");
  EXPECT_EQ(NumWords[lgGerman][12], "zwölf");
  EXPECT_EQ(WeekDayShort[lgGerman][6], "So");
  EXPECT_EQ(WeekDayLong[lgSpanish][5], "sábado");
  EXPECT_EQ(LanguageID[lgGerman][lgFrench], "französisch");
  EXPECT_EQ(LanguageID[lgSpanish][lgUnknown], "???");
  EXPECT_EQ(ISO639_2Char[lgSpanish], "es");
  EXPECT_EQ(ISO639_3Char[lgGerman], "ger");
}

TEST(Qelbase, XmlAndOtherNameTables) {
  EXPECT_EQ(xmlVarKind[Bool], "bool");
  EXPECT_EQ(xmlTxtLblMode[tlsimple], "tlsimple");
  EXPECT_EQ(xmlMouseActMode.size(), 19u);
  EXPECT_EQ(xmlMouseActMode[maZoomPanColors], "maZoomPanColors");
  EXPECT_EQ(xmlFrameStyle[fsEngraved], "fsEngraved");
  EXPECT_EQ(xmlAlignment[taCenter], "taCenter");
  EXPECT_EQ(xmlFontStyle[fsStrikeOut], "fsStrikeOut");
  EXPECT_EQ(XmlNameIndex(xmlScaleType, "sctYR"), sctYR);
  // The lookup is case-sensitive and reports an unknown name as -1.
  EXPECT_EQ(XmlNameIndex(xmlScaleType, "sctyr"), -1);
  EXPECT_EQ(CSVDELIMITERS[csvTab], '\t');
  EXPECT_EQ(CSVDELIMITERS[csvUnknown], '\0');
  EXPECT_EQ(CSVDELIMITERIDS[csvSemicolon], "semicolon");
  EXPECT_EQ(DistModeId[dmEuclidSqr], "squared Euclidean");
  EXPECT_EQ(HTMLLat1Entities.size(), 96u);
  // The table covers the codes 160 to 255, so an entry's index is its code minus 160; the degree
  // sign, 176, sits at 16.
  EXPECT_EQ(HTMLLat1Entities[160 - 160], "&nbsp;");
  EXPECT_EQ(HTMLLat1Entities[176 - 160], "&deg;");
  EXPECT_EQ(HTMLLat1Entities[215 - 160], "&times;");
  EXPECT_EQ(HTMLLat1Entities[255 - 160], "&yuml;");
}
