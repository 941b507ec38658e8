/*
 * Checks how the replies are decoded: a status reply into one status and three switch flags, and a
 * position reply into a whole number. For status, StatusByte takes one byte from the array of
 * 16-bit elements, and DecodeStatus and Switches each interpret such a byte on their own. For
 * positions, DecodePosition takes the raw text, line end included, and gives 0 when it finds no
 * usable number. The tables hold the edge cases, and the last test repeats the position rules on
 * texts of a million characters and more.
 */
#include "Replies.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace {

using Replies::AxisStatus;

struct StatusCase
{
    uint8_t iByte;
    AxisStatus eStatus;
};

constexpr StatusCase kStatusCases[] = {
    {0x98, AxisStatus::InOperation},                                            // 0x80 wins over the limit bits
    {0xC0, AxisStatus::InOperation},       {0x58, AxisStatus::OriginDetection}, // 0x40 wins over "not connected"
    {0x18, AxisStatus::StageNotConnected}, {0x38, AxisStatus::StageNotConnected}, {0x30, AxisStatus::CwLimit},
    {0x10, AxisStatus::CwLimit},           {0x28, AxisStatus::CcwLimit},          {0x08, AxisStatus::CcwLimit},
    {0x27, AxisStatus::Stoppage}, // 0x20, 0x04, 0x02 and 0x01 are not looked at
    {0x00, AxisStatus::Stoppage},
};

// Several bits can be set at once, so the order of the checks decides. 0x58 holds 0x40 and both
// limit bits 0x10 and 0x08, and gives OriginDetection; without 0x40, the two limit bits together
// mean StageNotConnected, so that pair has to be tested before either bit alone.
TEST(RepliesTest, StatusByteDecodesInTableOrder)
{
    for (const StatusCase &c : kStatusCases) {
        // The cast to int makes the stream print a number, as a uint8_t would be written as a
        // character.
        SCOPED_TRACE(testing::Message() << "status byte 0x" << std::hex << int(c.iByte));
        EXPECT_EQ(Replies::DecodeStatus(c.iByte), c.eStatus);
    }
}

struct SwitchCase
{
    uint8_t iByte = 0;
    Replies::LimitSwitches switches;
};

// Each switch from its own bit, also where the decoded status names another cause.
constexpr SwitchCase kSwitchCases[] = {
    {0x00, {false, false, false}}, {0x40, {true, false, false}},  {0x10, {false, true, false}},
    {0x08, {false, false, true}},  {0x18, {false, true, true}},   {0x98, {false, true, true}},
    {0xD0, {true, true, false}},   {0x27, {false, false, false}}, // the bits beside the switches count for none
    {0xFF, {true, true, true}},
};

// Unlike the decoded status, the flags do not hide one another: 0x98 decodes to InOperation, yet
// both limit flags are set, and 0xD0 gives home and clockwise limit together.
TEST(RepliesTest, SwitchesEachFromItsOwnBit)
{
    for (const SwitchCase &c : kSwitchCases) {
        SCOPED_TRACE(testing::Message() << "status byte 0x" << std::hex << int(c.iByte));
        const Replies::LimitSwitches switches = Replies::Switches(c.iByte);
        EXPECT_EQ(switches.bHome, c.switches.bHome);
        EXPECT_EQ(switches.bCwLimit, c.switches.bCwLimit);
        EXPECT_EQ(switches.bCcwLimit, c.switches.bCcwLimit);
    }
}

TEST(RepliesTest, StatusByteIsLowByteOfFirstElement)
{
    const std::array<int16_t, 3> aZeros{};
    EXPECT_EQ(Replies::StatusByte(aZeros), 0);
    EXPECT_EQ(Replies::DecodeStatus(Replies::StatusByte(aZeros)), AxisStatus::Stoppage);

    // First byte 0x98, second byte 0x7F: only the first counts, and a set top bit must not sign-extend.
    const std::array<int16_t, 3> aReply{static_cast<int16_t>(0x7F98), 0x1234, 0x0056};
    EXPECT_EQ(Replies::StatusByte(aReply), 0x98);
    const std::array<int16_t, 3> aHighFirst{static_cast<int16_t>(0x8018), 0, 0};
    // The element is negative as an int16_t, but its low byte 0x18 comes out unchanged.
    EXPECT_EQ(Replies::StatusByte(aHighFirst), 0x18);
    const std::array<int16_t, 1> aMinusOne{-1};
    EXPECT_EQ(Replies::StatusByte(aMinusOne), 0xFF);

    // An empty reply gives 0, the same byte as a reply of zeros, and so decodes to Stoppage.
    EXPECT_EQ(Replies::StatusByte({}), 0);
}

struct PositionCase
{
    std::string strReply;
    // An expected 0 can mean a real zero, a value that rounds to zero or a reply that could not be
    // used; the result does not tell them apart.
    int32_t lPosition;
};

// Fills a reply with blanks up to 256 characters, as if the whole buffer were passed on. The
// resize would cut a longer text, so the argument must be shorter than that.
std::string Padded(std::string strReply)
{
    strReply.resize(256, ' ');
    return strReply;
}

// The number must come before a CR LF pair; without the pair the result is 0. Blanks, tabs and
// lone line feeds between characters are skipped, but a lone CR or a stray letter ends the number,
// so "12X3" gives 12. Halves round to the even neighbour: 12.5 gives 12 and 13.5 gives 14. Digits
// too fine for a double still count, as 12.50000000000000000000001 gives 13. The range is checked
// after rounding: 2147483647.5 becomes 2147483648 and gives 0, while -2147483648.5 rounds to the
// minimum and stays.
const PositionCase kPositionCases[] = {
    {"+0001234\r\n", 1234},
    {"-250\r\n", -250},
    {" 1 200\r\n", 1200},
    {"0\r\n", 0},
    {"7\r\n", 7},
    {"12.5\r\n", 12},
    {"13.5\r\n", 14},
    {"-2.5\r\n", -2},
    {"-3.5\r\n", -4},
    {"0.5\r\n", 0},
    {"0.6\r\n", 1},
    {"12.5000001\r\n", 13},
    {"12.49999999999999999999999\r\n", 12},
    {"12.50000000000000000000001\r\n", 13},
    {"-0.4\r\n", 0},
    {"ABC\r\n", 0},
    {"1234\n", 0},
    {"1234\r", 0},
    {"1234", 0},
    {"", 0},
    {"\r\n", 0},
    {"\r\n1234\r\n", 0},
    {"12\r\n34\r\n", 12},
    {"12\r 3\r\n", 12},
    {Padded("+00001234\r\n"), 1234},
    {Padded("-250\r\n"), -250},
    {Padded("1234"), 0},
    {"99999999999\r\n", 0},
    {"2147483647\r\n", 2147483647},
    {"-2147483648\r\n", -2147483647 - 1},
    {"2147483648\r\n", 0},
    {"-2147483649\r\n", 0},
    {"2147483647.4\r\n", 2147483647},
    {"2147483647.5\r\n", 0},
    {"-2147483648.5\r\n", -2147483647 - 1},
    {"00000000000000000000000000000042\r\n", 42},
    {"1e3\r\n", 1000},
    {"1E3\r\n", 1000},
    {"25e-1\r\n", 2},
    {"35E-1\r\n", 4},
    {"1.5e+2\r\n", 150},
    {"0." + std::string(36, '0') + "1e40\r\n", 1000},
    {"123456789012345678901234567890e-25\r\n", 12346},
    {"1e400\r\n", 0},
    {"1e-400\r\n", 0},
    {"0e999999999999999999999999\r\n", 0},
    {"1e999999999\r\n", 0},
    {"-1e999999999\r\n", 0},
    {"1e-999999999999999999999999999999\r\n", 0},
    {"12E\r\n", 12},
    {"12E+\r\n", 12},
    {"12e-x\r\n", 12},
    {"12EE3\r\n", 12},
    {"12X3\r\n", 12},
    {"12-3\r\n", 12},
    {"12.5.5\r\n", 12},
    {"5.\r\n", 5},
    {"5.e1\r\n", 50},
    {".5\r\n", 0},
    {".6\r\n", 1},
    {".5e1\r\n", 5},
    {".\r\n", 0},
    {"-\r\n", 0},
    {"+\r\n", 0},
    {"+-5\r\n", 0},
    {"--5\r\n", 0},
    {"- 5\r\n", -5},
    {"\t-\t1\t2\n3 \r\n", -123},
    {"1\n2\r\n", 12},
    {"1 2 . 5 e 1\r\n", 125},
    {"1.2 E - 1 5\r\n", 0},
    {" \t\n \r\n", 0},
    {std::string(200, ' ') + "77\r\n", 77},
    {std::string(256, '9'), 0},
    {std::string(254, '9') + "\r\n", 0},
    {std::string(254, '0') + "\r\n", 0},
    {"0." + std::string(250, '0') + "\r\n", 0},
    {"1e" + std::string(250, '9') + "\r\n", 0},
};

TEST(RepliesTest, DecodePosition)
{
    for (const PositionCase &c : kPositionCases) {
        SCOPED_TRACE(testing::Message() << "reply \"" << c.strReply << "\"");
        EXPECT_EQ(Replies::DecodePosition(c.strReply), c.lPosition);
    }
}

// A reply far longer than the 256-character buffer still reads in one pass without overflow.
TEST(RepliesTest, DecodePositionOnLongHostileText)
{
    const std::string strBlanks(1'000'000, ' ');
    EXPECT_EQ(Replies::DecodePosition(strBlanks + "-42" + strBlanks + "\r\n"), -42);
    // The 5 stands at decimal place 1000001 and the exponent moves it back by as many places, so
    // the result is 5. Digits and exponent have to be weighed together, since either alone is far
    // outside the range of a double.
    EXPECT_EQ(Replies::DecodePosition("0." + std::string(1'000'000, '0') + "5e1000001\r\n"), 5);
    EXPECT_EQ(Replies::DecodePosition("1" + std::string(1'000'000, '0') + "e-1000000\r\n"), 1);
    EXPECT_EQ(Replies::DecodePosition(std::string(1'000'000, '7') + "\r\n"), 0);
}

} // namespace
