/*
 * Constructing the static object registers it, so AfxWinMain finds it.
 */
#include "launcher/launcher_app.h"

namespace {
LauncherApp theApp;
}

int main(int argc, char** argv) {
    return AfxWinMain(argc, argv);
}
