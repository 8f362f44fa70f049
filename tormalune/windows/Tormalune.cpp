// The program entry of Tormalune: the application object, the main window, the event loop.
#include "Application.h"
#include "TormaluneMain.h"

int main(int argc, char** argv) {
    TGuardedApplication App(argc, argv);
    InstallQtTranslations(App);
    TfrmMain frmMain;
    frmMain.show();
    return App.exec();
}
