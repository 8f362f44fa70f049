// Quenbrisk: builds WZL/WZX archives in batch from dropped folders of numbered pictures.
#include <QApplication>

#include "Application.h"
#include "MainUnit.h"

int main(int argc, char** argv) {
    UseChineseLocale();
    QApplication App(argc, argv);
    InstallQtTranslations(App);
    App.setApplicationName(QStringLiteral("Quenbrisk"));
    TfrmMain Main;
    Main.show();
    return App.exec();
}
