// Quenbrisk: builds WZL/WZX archives in batch from dropped folders of numbered pictures.
#include <QApplication>

#include "Application.h"
#include "MainUnit.h"

int main(int argc, char** argv) {
    PrepareProgram();
    QApplication App(argc, argv);
    QString Missing;
    InstallQtTranslations(App, &Missing);
    App.setApplicationName(QStringLiteral("Quenbrisk"));
    TfrmMain Main;
    Main.show();
    // Its log list is where it tells what it meets.
    if (!Missing.isEmpty()) Main.OutputMessage(Missing.toStdString());
    return App.exec();
}
