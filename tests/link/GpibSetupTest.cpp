/*
 * Checks the two readers of GPIB set-up data: one finds the interface sections in the text of a
 * configuration, the other finds the configuration path embedded in a library file. The first is
 * fed literal text and compared through a printable form; the second gets small binary files
 * written for the test.
 */
#include "GpibSetup.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Velk::ConfiguredInterface;

// Turns each interface into one line of text, so that a missing minor shows up as "no minor" and
// differs from minor 0.
std::vector<std::string> Described(const std::vector<ConfiguredInterface> &aInterfaces)
{
    std::vector<std::string> aText;
    aText.reserve(aInterfaces.size());
    for (const ConfiguredInterface &entry : aInterfaces)
        aText.push_back(entry.strName + (entry.iMinor ? " minor " + std::to_string(*entry.iMinor) : " no minor"));
    return aText;
}

struct ConfigurationCase
{
    const char *strName;
    const char *strText;
    std::vector<std::string> aInterfaces;
};

class Interfaces : public testing::TestWithParam<ConfigurationCase>
{
};

TEST_P(Interfaces, AreReadWithTheirNamesAndMinors)
{
    EXPECT_EQ(Described(Velk::ConfiguredInterfaces(GetParam().strText)), GetParam().aInterfaces);
}

// These texts pin the rules: device sections and comments do not count, keywords match in capitals
// too, and an unclosed section still yields its name, while an unclosed comment swallows the minor
// behind it.
INSTANTIATE_TEST_SUITE_P(
    Files, Interfaces,
    testing::Values(
        ConfigurationCase{"TheReadmesSection",
                          "interface {\n  minor = 0 /* board index 0: /dev/gpib0 */\n  board_type = \"ni_pci\"\n"
                          "  name = \"GPIB0\" /* the name the panel asks for */\n  pad = 0\n  timeout = T3s\n"
                          "  master = yes\n}\n",
                          {"GPIB0 minor 0"}},
        ConfigurationCase{"TheTemplatesNameAndADeviceSection",
                          "interface { minor = 0 board_type = \"ni_pci\" name = \"violet\" }\n"
                          "device { minor = 0 name = \"GPIB0\" pad = 7 }\n",
                          {"violet minor 0"}},
        ConfigurationCase{"ANameInACommentCountsForNothing",
                          "/* interface { name = \"GPIB0\" minor = 0 } */\ninterface {\n"
                          "  /* name = \"GPIB0\" */ name = \"GPIB2\"\n  minor = 2\n}\n",
                          {"GPIB2 minor 2"}},
        ConfigurationCase{"TwoBoardsOneWithoutAMinor",
                          "INTERFACE{name=\"GPIB0\";minor=1;}\ninterface { name = \"GPIB1\" }",
                          {"GPIB0 minor 1", "GPIB1 no minor"}},
        ConfigurationCase{
            "AnUnclosedSectionAndAnUnclosedComment", "interface { name = \"GPIB0\" /* minor = 3", {"GPIB0 no minor"}},
        ConfigurationCase{"Nothing", "", {}}),
    [](const testing::TestParamInfo<ConfigurationCase> &info) { return std::string(info.param.strName); });

class BuiltIn : public testing::Test
{
protected:
    void TearDown() override { std::filesystem::remove(strFile); }

    void Write(const std::string &strBytes) { std::ofstream(strFile, std::ios::binary) << strBytes; }

    // The process number keeps test programs that run at the same time off each other's file.
    const std::string strFile =
        std::filesystem::temp_directory_path() / ("velk-builtin-" + std::to_string(getpid()) + ".so");
};

TEST_F(BuiltIn, IsTheFirstAbsolutePathToAGpibConfAmongTheStrings)
{
    using namespace std::string_literals;
    // The s suffix keeps the embedded zero bytes, which a plain C string would end at. "ELF" is a
    // literal of its own because E would otherwise be read as part of the hex escape.
    Write("\x7f"
          "ELF\0\0gpib.conf\0failed to open /opt/gpib.conf\0/etc/gpib.conf.old\0/usr/local/etc/gpib.conf\0"
          "/etc/gpib.conf\0\x01\x02"s);
    // The path inside a message and the one ending in .old are passed over; of the two that fit,
    // the first wins.
    EXPECT_EQ(Velk::BuiltInConfiguration(strFile), "/usr/local/etc/gpib.conf");
}

TEST_F(BuiltIn, IsNothingForAFileWithoutOneOrNoFile)
{
    using namespace std::string_literals;
    Write("\x7f"
          "ELF\0\0/etc/gpib.conf.old\0the file gpib.conf"s);
    EXPECT_EQ(Velk::BuiltInConfiguration(strFile), std::nullopt);
    // A file that cannot be opened gives the same empty answer as one without a path.
    EXPECT_EQ(Velk::BuiltInConfiguration(strFile + ".missing"), std::nullopt);
}

} // namespace
