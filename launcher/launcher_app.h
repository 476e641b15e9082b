/*
 * The application object, whose whole run is one modal dialog opened by InitInstance.
 */
#pragma once
#include "platform/framework/framework.h"

class LauncherApp : public CWinApp {
public:
    BOOL InitInstance() override;
};
