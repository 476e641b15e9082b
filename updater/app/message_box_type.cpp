/*
 * Turns a message's kind into the style flags of its box.
 */
#include "updater/app/message_box_type.h"

#include "platform/win32/user/message_box.h"

UINT MessageBoxType(MessageKind kind) {
    return kind == MessageKind::Warning ? MB_OK | MB_ICONEXCLAMATION : MB_OK;
}
