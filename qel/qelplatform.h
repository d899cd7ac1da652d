// The framework layer as one header.
// Includes every public header of the library qelplatform, so a program needs one
// include; a unit's own header (named in README.md) compiles faster.
// Threads: as each header says.
#pragma once

#include "qel/platform/Buttons.h"
#include "qel/platform/CanvasRecorder.h"
#include "qel/platform/Classes.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/ComCtrls.h"
#include "qel/platform/Controls.h"
#include "qel/platform/Cpu.h"
#include "qel/platform/Dialogs.h"
#include "qel/platform/Exceptions.h"
#include "qel/platform/ExtCtrls.h"
#include "qel/platform/Forms.h"
#include "qel/platform/Graphics.h"
#include "qel/platform/Grids.h"
#include "qel/platform/Menus.h"
#include "qel/platform/Network.h"
#include "qel/platform/Printers.h"
#include "qel/platform/Resources.h"
#include "qel/platform/StdCtrls.h"
#include "qel/platform/StdLook.h"
#include "qel/platform/Streams.h"
#include "qel/platform/StringList.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/System.h"
#include "qel/platform/TextFile.h"
#include "qel/platform/Types.h"
#include "qel/platform/Variant.h"
