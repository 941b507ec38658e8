#include "AxisProperties.h"

#include "PlainText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>

using Velk::Quoted;
using Velk::Trimmed;

namespace {

using Velk::StageIdentity;

const std::array<PropertyDeclaration, 6> kDeclarations = {{
    {"BoardNumber", "0", "The GPIB board, 0 to " + std::to_string(StageIdentity::kLastBoard) + "."},
    {"Address", std::to_string(StageIdentity::kDefaultAddress),
     "The controller's primary GPIB address, 0 to " + std::to_string(StageIdentity::kLastAddress) + "."},
    {"Axis", "1", "The axis, 1 or 2. Without it, a device whose name ends in /2 drives axis 2, any other axis 1."},
    {"Simulated", "false",
     "true runs the axis on the server's simulated controller, with no hardware. A Boolean: true or false (also "
     "1 or 0, yes or no, on or off)."},
    {"Step_per_unit", "1",
     "Pulses per user unit, a finite number other than 0; Step_per_unit written as an attribute replaces it and is "
     "kept."},
    {"ReadOnly", "false",
     "true refuses every command and write that could move, preset or set up the axis or change its simulation; "
     "reads and Stop still work. A Boolean like Simulated."},
}};

// Case is folded first and whole words are compared, so "Yes" is true while "y" gives nullopt
// rather than false.
std::optional<bool> BooleanOf(std::string_view strValue)
{
    std::string strLower(strValue);
    std::transform(strLower.begin(), strLower.end(), strLower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char *strTrue : {"true", "1", "yes", "on"})
        if (strLower == strTrue)
            return true;
    for (const char *strFalse : {"false", "0", "no", "off"})
        if (strLower == strFalse)
            return false;
    return std::nullopt;
}

template <class TNumber>
std::optional<TNumber> NumberOf(std::string_view strValue)
{
    TNumber value{};
    const char *pEnd = strValue.data() + strValue.size();
    const auto [pStop, eError] = std::from_chars(strValue.data(), pEnd, value);
    // from_chars stops at the first character it can't use, so the end check is what rejects "7x",
    // or "1.5" read as an int; a number too large for the type sets eError.
    if (eError != std::errc() || pStop != pEnd || strValue.empty())
        return std::nullopt;
    return value;
}

// iValue changes only on success. For BoardNumber, "16" parses but exceeds iHigh of 15, so the
// caller gets the message and keeps its old setting.
std::string WholeNumber(std::string_view strName, std::string_view strValue, int iLow, int iHigh, int &iValue)
{
    const std::optional<int> iRead = NumberOf<int>(strValue);
    if (!iRead || *iRead < iLow || *iRead > iHigh)
        return "Property " + std::string(strName) + " is " + Quoted(strValue) + ": it must be a whole number from "
               + std::to_string(iLow) + " to " + std::to_string(iHigh) + ".";
    iValue = *iRead;
    return "";
}

std::string Boolean(std::string_view strName, std::string_view strValue, bool &bValue)
{
    const std::optional<bool> bRead = BooleanOf(strValue);
    if (!bRead)
        return "Property " + std::string(strName) + " is " + Quoted(strValue)
               + ", which is no Boolean: it must be true or false (also 1 or 0, yes or no, on or off).";
    bValue = *bRead;
    return "";
}

} // namespace

const std::array<PropertyDeclaration, 6> &AxisPropertyDeclarations()
{
    return kDeclarations;
}

std::string TakeAxisProperty(AxisProperties &props, std::string_view strName, const std::vector<std::string> &aValues)
{
    if (aValues.size() != 1) {
        std::string strValues;
        for (const std::string &strValue : aValues)
            strValues += (strValues.empty() ? "" : ", ") + Quoted(strValue);
        return "Property " + std::string(strName) + " has " + std::to_string(aValues.size()) + " values (" + strValues
               + "); it takes one.";
    }
    const std::string_view strValue = Trimmed(aValues.front());
    int iValue = 0;
    std::string strFault;
    if (strName == "BoardNumber") {
        strFault = WholeNumber(strName, strValue, 0, StageIdentity::kLastBoard, iValue);
        if (strFault.empty())
            props.stage.iBoardNo = static_cast<int16_t>(iValue);
    } else if (strName == "Address") {
        strFault = WholeNumber(strName, strValue, 0, StageIdentity::kLastAddress, iValue);
        if (strFault.empty())
            props.stage.iAddress = static_cast<int16_t>(iValue);
    } else if (strName == "Axis") {
        strFault = WholeNumber(strName, strValue, 1, 2, iValue);
        if (strFault.empty())
            props.iAxis = iValue;
    } else if (strName == "Simulated") {
        strFault = Boolean(strName, strValue, props.stage.bSimulated);
    } else if (strName == "ReadOnly") {
        strFault = Boolean(strName, strValue, props.bReadOnly);
    } else if (strName == "Step_per_unit") {
        const std::optional<double> dRead = NumberOf<double>(strValue);
        if (!dRead || !std::isfinite(*dRead) || *dRead == 0.0)
            return "Property Step_per_unit is " + Quoted(strValue) + ": it must be a finite number other than 0.";
        props.dStepPerUnit = *dRead;
    }
    return strFault;
}
