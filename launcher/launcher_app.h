#pragma once
#include "platform/framework.h"

class LauncherApp : public CWinApp {
public:
    BOOL InitInstance() override;
};
