// The program's texts are UTF-8 (std::string and literals); Qt's widgets take QString.
#pragma once

#include <QString>
#include <string>

inline QString Q(const std::string& Text) { return QString::fromStdString(Text); }
inline QString Q(const char* Text) { return QString::fromUtf8(Text); }
