// The class library's shapes in one include: windows with message maps, dialogs with data
// exchange, the file dialog, the wait cursor, message boxes and the application object; the
// common controls' wrappers (image lists, list views, tab strips), property sheets and measuring
// device contexts.
#pragma once

#include "platform/ui/AfxCmn.h"
#include "platform/ui/ControlWrappers.h"
#include "platform/ui/DC.h"
#include "platform/ui/DragList.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/ToolTips.h"
#include "platform/ui/RichEdit.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/Wnd.h"
