// The bounding box of the two 3-D plots: corner k has the bits (x, y, z) of
// its index.  Shared so that both plots draw the same box.
#pragma once

namespace qel::detail {

// The four corners of each face.
inline constexpr int kBoxFaces[6][4] = {{1, 5, 7, 3}, {2, 3, 7, 6}, {2, 6, 4, 0}, {0, 4, 5, 1}, {4, 5, 7, 6}, {0, 1, 3, 2}};
// The three faces at each corner.
inline constexpr int kBoxCornerFaces[8][3] = {{5, 3, 2}, {0, 3, 5}, {1, 2, 5}, {0, 1, 5},
                                              {3, 4, 2}, {0, 3, 4}, {1, 2, 4}, {0, 4, 1}};
// The three corners joined to each corner by an edge.
inline constexpr int kBoxNeighbours[8][3] = {{1, 2, 4}, {0, 3, 5}, {0, 3, 6}, {1, 2, 7},
                                             {0, 5, 6}, {1, 4, 7}, {2, 4, 7}, {3, 5, 6}};

}  // namespace qel::detail
