// The resources of qelterra, compiled in from qel/geo/resources/.
#pragma once

#include "qel/platform/Resources.h"

namespace qel::terra {

// The library's instance handle: the atlas's button glyphs POINTR and ZOOMIN
// and its cursors CURGEOZOOM and CURGEOHAND.
HINST HInstance();

}  // namespace qel::terra
