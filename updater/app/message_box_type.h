#pragma once
// The message box the dialog shows a message of the manifest check in.
#include "platform/base/wintypes.h"
#include "updater/engine/manifest.h"

// A plain message has an OK button alone; a warning adds the exclamation icon.
UINT MessageBoxType(MessageKind kind);
