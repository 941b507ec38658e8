#pragma once

#include <cstdint>
#include <span>

// Texts of a numeric field against bounds, and whether the field check accepts them: read by
// the check's own test and by the window's, which runs the same cases through a text box.
struct FieldCase
{
    const char16_t *strText;
    int32_t lLow;
    int32_t lHigh;
    bool bAccepted;
};

std::span<const FieldCase> FieldCases();
