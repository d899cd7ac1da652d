// The self-organising (Kohonen) map TKohonen: a rectangular grid of
// SizeX x SizeY cells, each holding a weight vector of NrOfInSens
// components, trained on the rows of a matrix (optionally standardised)
// with a neighbourhood radius and a learning rate that shrink quadratically
// over the training steps, on a flat or a toroidal (Cyclic) grid.
// Afterwards ApplyIt finds the cell that best matches a new input.
//
// Method: in step t of T, with q = ((T - t) / T)^2, the radius is
// Round(q (InitialNeighbors - 1) + 1) and the rate q InitialAlpha.  For
// every object the winner is the cell nearest to it (squared Euclidean
// distance D, the first of equal cells in x-major order); every cell of the
// square of that radius around the winner (clipped at the edges of a flat
// grid, wrapped on a cyclic one, where the radius stays below half the
// grid) moves towards the object with the rate
// CurAlpha / (1 + sqrt(d2 - D)), d2 being its own squared distance: the rate
// falls with the distance in input space, not on the grid.  OnFeedback
// receives Round(100 t / T) after every step; AbortTraining (also from
// OnFeedback) ends the loop after the current step and ContinueTraining
// resumes at the next one.  Values carry the units of the training data;
// the weights are kept in standardised units once StandardizeData ran
// (GetWeight converts them back).
//
// Failure values: nothing raises but the platform's EOutOfMemory ("Out of
// memory") where storage cannot be had, in every routine (the readers and
// writers too: a reader does not answer false for it); a size, the
// training data or a map read is taken whole or not at all, so the map is
// unchanged then; sizes that are not positive are ignored;
// a step count below 1 counts as 1; training objects with a value that is
// not finite are skipped; columns the training data lack read as 0.
//
// The XML form (SaveAsXMLFile, WriteToXMLStream, WriteToOpenXMLFile and the
// three readers):
//   <?xml version="1.0"?>                       (with CreateHeader)
//   <kohonen sig="Qelvantor" vers="1.0" id="DataID">
//     <sizex>3</sizex> <sizey>2</sizey> <nrinsens>4</nrinsens>
//     <comment>text</comment>
//     <maxneighb>2</maxneighb> <maxsteps>200</maxsteps>
//     <maxalpha>1</maxalpha> <currentstep>200</currentstep>
//     <cyclic>false</cyclic>
//     <meanstddev ix="1">mean stddev</meanstddev>  one per input
//     <cell ix="1" iy="1">w1 w2 .. wn</cell>       one per cell
//   </kohonen>
// one element per line.  Numbers are written with 17 significant digits
// (NAN, INF, -INF) and read back exactly; the comment's markup characters
// are escaped and its control characters written as blanks.  A reader
// finds the first element with the given id (letter case and outer blanks
// do not count; an empty DataID takes the first element) and accepts it
// only when it is complete: the three sizes (positive, and no more weights
// than the input has bytes) before any cell, every cell and every input's
// mean and deviation exactly once with the right count of numbers, only
// the tags above, and the end tag.  Then it replaces the sizes, comment,
// parameters, current step, Cyclic, weights, means and deviations, and the
// training data become one zero row of NrOfInSens columns; it returns true.
// Otherwise (also for a file that cannot be opened) it returns false and
// the map is unchanged.  Writers raise on output errors (EInOutError,
// EWriteError, EFCreateError).
//
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time; Create, Trainit and SetWeigtsToRandom draw
// from the process-wide, unlocked run-time generator (Random).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qel/core/Qel_qelbase.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"

namespace qel {

class TStream;
class TTextFile;

// The elements of the XML form (scoped: other units have an xmlComment and
// an xmlInvalid of their own); KohonenXMLTagNames holds their names.
enum class TKohonenXMLTag : uint8_t {
  xmlSizeX, xmlSizeY, xmlComment, xmlNrInsens, xmlMaxNeighb, xmlMaxSteps, xmlMaxAlpha, xmlCurStep, xmlCyclic,
  xmlCell, xmlMeanStdDev, xmlEndKohonen, xmlInvalid
};
inline constexpr std::array<std::string_view, 13> KohonenXMLTagNames{
    "sizex",    "sizey",       "comment", "nrinsens", "maxneighb",  "maxsteps",  "maxalpha",
    "currentstep", "cyclic", "cell",    "meanstddev", "/kohonen", "invalidtag"};

class TKohonen : public TComponent {
 public:
  // A 1 x 1 map of one input with random weights, training data 1 x 1 of 0;
  // InitialNeighbors 2, NrOfTrnSteps 200, InitialAlpha 1, not cyclic.
  explicit TKohonen(TComponent* AOwner);
  ~TKohonen() override;

  // ---- settings ----
  int32_t InitialNeighbors() const { return FMaxNeighb; }
  void SetInitialNeighbors(int32_t Value) { FMaxNeighb = Value; }
  const std::string& Comment() const { return FComment; }
  void SetComment(const std::string& Value) { FComment = Value; }
  int32_t NrOfTrnSteps() const { return FMaxSteps; }
  void SetNrOfTrnSteps(int32_t Value) { FMaxSteps = Value; }
  double InitialAlpha() const { return FMaxAlpha; }
  void SetInitialAlpha(double Value) { FMaxAlpha = Value; }
  bool Cyclic() const { return FCyclic; }
  void SetCyclic(bool Value) { FCyclic = Value; }
  // The grid and the inputs.  A positive size is stored and the weights
  // become 0 (not random); SetNumInsens also replaces the training data by
  // zeros of a columns x NrTrnObj rows and resets the means to 0 and the
  // deviations to 1.
  int32_t SizeX() const { return FSizeX; }
  int32_t SizeY() const { return FSizeY; }
  int32_t NrOfInSens() const { return FNrInSens; }
  void SetSizeX(int32_t a);
  void SetSizeY(int32_t a);
  void SetNumInsens(int32_t a);
  int32_t NrTrnObj() const { return FNrTrnObj; }
  // The state of the training: the current step, radius and rate.
  int32_t CurStep() const { return FCurStep; }
  int32_t CurNeighb() const { return FCurNeighb; }
  double CurAlpha() const { return FCurAlpha; }

  // The training data (the map's own matrix; one row per object).  SetDataMat
  // copies Value (nothing for nullptr or a matrix without columns):
  // NrOfInSens and NrTrnObj take its size, the weights become 0, the means 0
  // and the deviations 1.
  TMatrix* TrainData() const { return FDataMat.get(); }
  void SetDataMat(const TMatrix* Value);
  void SetTrainData(const TMatrix* Value) { SetDataMat(Value); }
  // Standardises every column of the training data in place
  // (TMatrix::StandardizeColumns) and keeps the means and deviations.
  void StandardizeData();
  double Mean(int32_t wi) const;    // 0 outside 1..NrOfInSens
  double StdDev(int32_t wi) const;  // 1 outside

  // ---- training and use ----
  // Every weight := (Random() - 0.5) * 0.2.
  void SetWeigtsToRandom();
  // CurStep := 1, random weights, then ContinueTraining.
  void Trainit();
  // Steps from CurStep on until NrOfTrnSteps is reached or the training is
  // stopped; at least one step.
  void ContinueTraining();
  // Ends the training loop after the current step.
  void AbortTraining() { FAbort = true; }
  // The cell nearest to InData (standardised like the training data, a zero
  // deviation only centring): its 1-based position and the squared
  // distance (+inf where the square lies beyond the double range, the cell
  // still the nearest); Distance stays 1.7e308 (and the position 1, 1) when
  // no cell has a finite distance.
  void ApplyIt(const TVector& InData, int32_t& BestIx, int32_t& BestIy, double& Distance) const;
  // Weight wi of cell (ix, iy) in the units of the data: weight * StdDev +
  // Mean; 0 outside the map.
  double GetWeight(int32_t ix, int32_t iy, int32_t wi) const;
  double Weights(int32_t ix, int32_t iy, int32_t wi) const { return GetWeight(ix, iy, wi); }
  // OnFeedback(this, a) when assigned.
  void DoFeedback(int32_t a);

  // ---- the XML form (see above) ----
  void SaveAsXMLFile(const std::string& FName, std::string_view DataID) const;
  bool LoadFromXMLFile(const std::string& FName, std::string_view DataID);
  void WriteToXMLStream(TStream& OutStream, bool CreateHeader, std::string_view DataID) const;
  bool ReadFromXMLStream(TStream* InStream, std::string_view DataID);
  void WriteToOpenXMLFile(TTextFile& OutFile, bool CreateHeader, std::string_view DataID) const;
  bool ReadFromOpenXMLFile(TTextFile& InFile, std::string_view DataID);

  // Called after every training step with Round(100 t / T).
  TOnPercentDoneEvent OnFeedback;

 private:
  size_t At(int32_t ix, int32_t iy) const {
    return (static_cast<size_t>(ix - 1) * static_cast<size_t>(FSizeY) + static_cast<size_t>(iy - 1)) *
           static_cast<size_t>(FNrInSens);
  }
  template <class Sink>
  void WriteXml(const Sink& Line, bool CreateHeader, std::string_view DataID) const;
  template <class Input>
  bool ReadXml(const Input& In, std::string_view DataID);

  int32_t FMaxNeighb = 2;
  std::string FComment;
  int32_t FCurNeighb = 0;
  int32_t FMaxSteps = 200;
  int32_t FCurStep = 1;
  double FMaxAlpha = 1.0;
  double FCurAlpha = 0;
  // The weights, cell by cell (x-major, then y), NrOfInSens components each.
  std::vector<double> FKohMat;
  int32_t FSizeX = 1, FSizeY = 1;
  int32_t FNrInSens = 1;
  int32_t FNrTrnObj = 1;
  std::vector<double> FMeanVec, FStdDevVec;  // one each from the constructor on
  // What StandardizeData's means keep beyond their rounding (empty: none),
  // so that inputs are standardised as the training data were.
  std::vector<double> FMeanRest;
  bool FCyclic = false;
  bool FAbort = false;
  std::unique_ptr<TMatrix> FDataMat;
};

}  // namespace qel
