#pragma once
// The application framework the programs are written against: the application object and
// its message loop, windows as objects with message maps and default processing, dialogs
// made from the templates of platform/win32/user/dialog_template.h (modeless and modal) with data
// exchange binding controls to objects, owner-draw requests reflected to the control
// objects, and the button, static and progress bar classes.
//
// This header brings in the whole framework; each part has its own header beside it.
#include "platform/framework/app.h"
#include "platform/framework/controls.h"
#include "platform/framework/dialog.h"
#include "platform/framework/gdi_classes.h"
#include "platform/framework/geometry.h"
#include "platform/framework/message_map.h"
#include "platform/framework/wnd.h"
