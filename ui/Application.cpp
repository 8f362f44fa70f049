#include "Application.h"

#include <exception>

TGuardedApplication::TGuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TGuardedApplication::notify(QObject* Receiver, QEvent* Event) {
    try {
        return QApplication::notify(Receiver, Event);
    } catch (const std::exception& E) {
        if (OnException) OnException(E.what());
    } catch (...) {
        if (OnException) OnException("unknown error");
    }
    return false;
}
