#pragma once
// The text conversions of the windows: the engine's strings are UTF-8, Qt's are QString.
// Included by the windows' sources only (never by a header), where Q and S are short names.
#include <QString>

#include <string>

inline QString Q(const std::string& S) {
    return QString::fromStdString(S);
}

inline std::string S(const QString& Q) {
    return Q.toStdString();
}
