#include "EditRecovery.h"
#include "ErrorText.h"

#include <exception>

bool ReloadAfterFailedEdit(TGameImages& Images,
                           const std::function<void(const std::string& Reason)>& Lost) {
    std::string Reason;
    try {
        Images.Reload();
        return true;
    } catch (const std::exception& E) {
        Reason = ErrorTextUtf8(E);
    } catch (...) {
        Reason = "未知错误";
    }
    if (Lost) Lost(Reason);
    return false;
}

QString ArchiveClosedText(const std::string& Reason) {
    return QStringLiteral("资源文件不能重新读取，已关闭：") + QString::fromStdString(Reason);
}
