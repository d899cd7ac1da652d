// The layered 2-D chart.  TCustomRChart keeps two lists of small drawing
// records - data items and annotations - in world coordinates on two layers,
// maps them to pixels through one linear or logarithmic transform per layer
// and axis, and draws its four axes through helper TScale objects whose
// settings live in TScaleProps objects (Scale1X, Scale1Y, Scale2X, Scale2Y).
// TJointLayers lets an axis of one layer follow the same axis of the other.
//
// Items enter a chart only through the drawing primitives (MarkAt, Line,
// DrawTo, Text, ...), each of which appends one TrcChartItem and draws
// nothing; the lists count their room in steps of AllocSize records, and
// the data list keeps runs of alike DrawTo points as their coordinates only
// (TrcItemStore; every read still gives the record).  Integer overloads
// give pixel coordinates to annotations (AnnoMode); the data list stores every
// coordinate as a world value of the item's layer.  Up to five charts can
// show one store of data items (UseDataOf: an owner and at most 4 users);
// a change made through any of them reaches the others.
//
// Mapping (AdjustScaling, R2M, M2R): with W, H the control size, L, R, T, B
// the margins and S the shadow width, RangeLow of an X axis maps to pixel L
// and RangeHigh to W - R - S; RangeLow of a Y axis maps to H - B - S and
// RangeHigh to T (a reversed range mirrors the axis).  A logarithmic axis maps
// ln(v); values at or below 1e-100 map to the control's edge.  Pixels are
// control pixels, rounded half to even and limited to +-2147483647 (NaN gives
// the upper limit).
//
// Painting (Paint) builds the chart image (background, shadow, caption,
// axes) and the plot image (background colour, image or area, grid, items,
// text labels, frame, mouse trace), copies the plot image in, draws the
// crosshairs over the chart image and shows it; crosshair moves reuse the
// plot image of the last paint.  The item renderer gathers runs of line items
// into polylines of up to 200 points, sets pen, brush and font only when they
// change, can skip identical marks drawn within MinDupMarkDist pixels of each
// other, and limits every position to -30000..30000 pixels.  A background
// image that cannot be loaded is forgotten (BackGroundImg().Name() cleared)
// and the plain background drawn.
//
// Units: world values are the caller's; pixels count from the control's
// top-left corner, screen coordinates of annotations from the plot area's.
// Failures: EQELRChartError "Logarithmic axis must not be negative." when a
// logarithmic axis has an end at or below 0 while the transform is computed;
// the joint-layer setters raise "Destination layer <n> is out of range" and
// "Destination layer <n> is already joined".  Item accessors with indices
// out of range read an empty record (kind tkNone) and ignore writes; every
// other setter clamps or ignores bad values.
// Threads: one owner at a time (the user-interface thread).
// The unit's parts, by topic: Qel_rchart_items.h (drawing records, events),
// Qel_rchart_axes.h (axis settings, joint layers, background, labels),
// Qel_rchart_chart.h (the chart), Qel_rchart_contour.h and Qel_rchart_smith.h.
#pragma once

#include "qel/charts/Qel_rchart_axes.h"
#include "qel/charts/Qel_rchart_chart.h"
#include "qel/charts/Qel_rchart_contour.h"
#include "qel/charts/Qel_rchart_items.h"
#include "qel/charts/Qel_rchart_smith.h"
