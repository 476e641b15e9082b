// Pelluvar.exe, the updater: the application object, and the entry point that runs it.
#include "updater/app/updater_app.h"

UpdaterApp theApp;

int main(int argc, char** argv) {
    return AfxWinMain(argc, argv);
}
