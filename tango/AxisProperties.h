#pragma once

#include "StageLink.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The device properties of VelkAxis as the device runs on them.
struct AxisProperties
{
    Velk::StageIdentity stage; // BoardNumber, Address, Simulated
    int iAxis = 1;
    double dStepPerUnit = 1.0;
    bool bReadOnly = false;
};

// A property as Jive and the admin device's QueryWizardDevProperty show it.
struct PropertyDeclaration
{
    const char *strName;
    std::string strDefault;
    std::string strDescription;
};

const std::array<PropertyDeclaration, 6> &AxisPropertyDeclarations();

// Takes the values a database holds for the property strName into props. Every value is read
// strictly, so that nothing fails open: the text that puts the device in FAULT, naming the
// property and the value, for one that does not parse or is out of range; "" when it is taken.
std::string TakeAxisProperty(AxisProperties &props, std::string_view strName, const std::vector<std::string> &aValues);
