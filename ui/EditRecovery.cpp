#include "EditRecovery.h"

#include <exception>

bool ReloadAfterFailedEdit(TGameImages& Images,
                           const std::function<void(const std::string& Reason)>& Lost) {
    std::string Reason;
    try {
        Images.Reload();
        return true;
    } catch (const std::exception& E) {
        Reason = E.what();
    } catch (...) {
        Reason = "unknown error";
    }
    if (Lost) Lost(Reason);
    return false;
}
