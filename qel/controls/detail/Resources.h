// The resources of qelwidget, compiled in from qel/controls/resources/.
#pragma once

#include "qel/platform/Resources.h"

namespace qel::widget {

// The library's instance handle: the menu check boxes (CHECKEDBOX, EMPTYBOX),
// the seven-segment pictures (SEG...), the switch sheets (CHECKBOX ... USER5)
// and the dot font table (DOTFONT7X12, data).
HINST HInstance();

}  // namespace qel::widget
