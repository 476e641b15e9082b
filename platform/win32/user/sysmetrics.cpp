/*
 * Answers screen-size queries from the current backend on each call, and icon-size queries from
 * one constant per icon kind, shared by width and height.
 */
#include "platform/win32/user/sysmetrics.h"

#include "platform/win32/backend/backend.h"

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN:
        return pv::CurrentBackend().ScreenSize().cx;
    case SM_CYSCREEN:
        return pv::CurrentBackend().ScreenSize().cy;
    case SM_CXICON:
    case SM_CYICON:
        return pv::kIconSize;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return pv::kSmallIconSize;
    default:
        return 0;
    }
}
