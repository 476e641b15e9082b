/*
 * Answers screen and icon size queries from fixed constants, and gives 0 for an index it does not
 * handle.
 */
#include "platform/sysmetrics.h"

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN:
        return pv::kScreenWidth;
    case SM_CYSCREEN:
        return pv::kScreenHeight;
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
