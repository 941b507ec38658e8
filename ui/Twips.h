#pragma once

#include <QRect>

// Layout sizes are kept in twips; 15 twips are one logical pixel.
constexpr int Twips(int iTwips)
{
    return iTwips / 15;
}

constexpr QRect TwipsRect(int iLeft, int iTop, int iWidth, int iHeight)
{
    return QRect(Twips(iLeft), Twips(iTop), Twips(iWidth), Twips(iHeight));
}
