#include "PlainText.h"

#include <cctype>
#include <cstdio>

namespace Velk {

std::string Quoted(std::string_view strText)
{
    return "\"" + std::string(strText) + "\"";
}

std::string_view Trimmed(std::string_view strText)
{
    while (!strText.empty() && std::isspace(static_cast<unsigned char>(strText.front())))
        strText.remove_prefix(1);
    while (!strText.empty() && std::isspace(static_cast<unsigned char>(strText.back())))
        strText.remove_suffix(1);
    return strText;
}

std::string NumberText(double dValue)
{
    char aText[32];
    std::snprintf(aText, sizeof aText, "%.10g", dValue);
    return aText;
}

} // namespace Velk
