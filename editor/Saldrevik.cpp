// The program entry of Saldrevik: the application object, the main window, the event loop.
#include "Application.h"
#include "Main.h"

int main(int argc, char** argv) {
    UseChineseLocale();
    TGuardedApplication App(argc, argv);
    InstallQtTranslations(App);
    TfrmMain frmMain;
    frmMain.show();
    return App.exec();
}
