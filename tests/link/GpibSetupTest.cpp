#include "GpibSetup.h"
#include "GpibConfiguration.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// What a reading found: its sections ("I GPIB0 0", "D scope -" for a device without a minor), or
// "line N: " and why linux-gpib stops there, "[ends]" when its ibfind would end the program.
std::vector<std::string> Described(const Velk::ConfigurationReading &reading)
{
    if (reading.fault)
        return {"line " + std::to_string(reading.fault->iLine) + ": " + reading.fault->strWhat
                + (reading.fault->bEndsProgram ? " [ends]" : "")};
    std::vector<std::string> aText;
    aText.reserve(reading.aSections.size());
    for (const Velk::ConfigurationSection &section : reading.aSections)
        aText.push_back(std::string(section.bInterface ? "I " : "D ") + section.strName + " "
                        + (section.iMinor ? std::to_string(*section.iMinor) : "-"));
    return aText;
}

struct ConfigurationCase
{
    const char *strName;
    std::string strText;
    std::vector<std::string> aRead; // the sections, or the fault's line and a start of its words
};

void PrintTo(const ConfigurationCase &row, std::ostream *pStream)
{
    *pStream << row.strName;
}

class Configuration : public testing::TestWithParam<ConfigurationCase>
{
};

// Each file was given to linux-gpib's own library (4.3.7, its git sources) by IB_CONFIG: those
// it took are read here with their sections, those it refused, or on which its ibfind failed or
// ended the program, with the line that is wrong.
TEST_P(Configuration, IsTakenExactlyAsLinuxGpibTakesIt)
{
    const std::vector<std::string> aRead = Described(Velk::ReadConfiguration(GetParam().strText, "GPIB0"));
    ASSERT_EQ(aRead.size(), GetParam().aRead.size()) << testing::PrintToString(aRead);
    for (size_t i = 0; i < aRead.size(); ++i)
        EXPECT_TRUE(aRead[i].starts_with(GetParam().aRead[i])) << aRead[i];
}

INSTANTIATE_TEST_SUITE_P(
    Files, Configuration,
    testing::Values(
        ConfigurationCase{"TheSetUpGuidesSection",
                          "interface {\n  minor = 0 /* board index 0: /dev/gpib0 */\n  board_type = \"ni_pci\"\n"
                          "  name = \"GPIB0\" /* the name the panel asks for */\n  pad = 0\n  sad = 0\n"
                          "  timeout = T3s\n  master = yes\n}\n",
                          {"I GPIB0 0"}},
        ConfigurationCase{"EverySettingOfBothKinds",
                          "device { minor = 0 name = \"d\" pad = 1 sad = 0 init-string = \"x\" eos = 1 set-reos yes "
                          "set-reos = no set-xeos = yes set-bin yes set-bin = no set-eot = yes autopoll init-flags = "
                          "LLO , DCL EXCL set-clear name = \"e\" timeout = 1s timo = T1s }\n"
                          "interface { minor = 0 name = \"GPIB0\" timeout = T3s timo = 3s eos = 0x0a pad = 0 sad = 0 "
                          "base = 0 irq = 0 dma = 0 pci_bus = 1 pci_slot = 2 board_type = \"ni_pci\" "
                          "sysfs_device_path = \"/x\" serial_number = \"y\" set-eot = no set-bin = yes master yes "
                          "controller = no }",
                          {"D e 0", "I GPIB0 0"}},
        ConfigurationCase{"NumbersAsItsScannerReadsThem",
                          "interface { minor = 010 name = GPIB0 }\ninterface { minor = 0x1 }\n"
                          "interface { minor = T3s }\ninterface { minor = 4294967298 }",
                          {"I GPIB0 8", "I  1", "I  12", "I  2"}},
        ConfigurationCase{"CommentsQuotesAndBareWords",
                          "interface /* a * b **/ { minor = 0 name = \"\" board_type = ni-pci_2 } /* left open",
                          {"I  0"}},
        ConfigurationCase{"AnEmptyFile", "", {}},
        ConfigurationCase{"TheLastNameCounts", "interface { minor = 0 name = \"GPIB0\" name = \"X\" }", {"I X 0"}},
        ConfigurationCase{"NameBeforeMinor",
                          "interface {\n name = \"GPIB0\"\n minor = 0\n}\n",
                          {"line 2: the interface section of line 1 starts with name, but linux-gpib wants its "
                           "minor first"}},
        ConfigurationCase{"NoMinor", "interface { }", {"line 1: the interface section of line 1 starts with \"}\""}},
        ConfigurationCase{"ASecondMinor", "interface { minor = 0\n minor = 1 }", {"line 2: minor once more"}},
        ConfigurationCase{"MinorPastTheLastBoard", "interface {\n minor = 16\n}", {"line 2: minor = 16 is no board"}},
        ConfigurationCase{"NegativeMinor", "interface { minor = -1 }", {"line 1: minor takes a number"}},
        ConfigurationCase{"UnknownSetting",
                          "interface {\n minor = 0\n\n bogus = 1\n}",
                          {"line 4: bogus is no setting of an interface section"}},
        ConfigurationCase{"ADeviceSettingInAnInterface",
                          "interface { minor = 0 autopoll }",
                          {"line 1: autopoll is no setting of an interface section"}},
        ConfigurationCase{"AnInterfaceSettingInADevice",
                          "device { master = yes }",
                          {"line 1: master is no setting of a device section"}},
        ConfigurationCase{"WordsInUpperCase", "INTERFACE { minor = 0 }", {"line 1: INTERFACE where a section"}},
        ConfigurationCase{"DosLineEnds",
                          "interface {\r\n minor = 0\r\n}\r\n",
                          {"line 1: the interface section of line 1 starts with a carriage return"}},
        ConfigurationCase{"AFormFeed", "interface { minor = 0\f}", {"line 1: the byte 0x0C"}},
        ConfigurationCase{"ASemicolon", "interface { minor = 0 };", {"line 1: \";\" where a section"}},
        ConfigurationCase{
            "ACommaBetweenSettings", "interface { minor = 0, name = \"GPIB0\" }", {"line 1: \",\" is no setting"}},
        ConfigurationCase{"ABooleanWithoutEqualsWhereItTakesOne",
                          "interface { minor = 0 set-xeos yes }",
                          {"line 1: set-xeos takes = yes or = no, not yes"}},
        ConfigurationCase{"AQuotedBoolean",
                          "interface { minor = 0 master = \"yes\" }",
                          {"line 1: master takes = yes or = no, not \"yes\""}},
        ConfigurationCase{"ATimeOutItDoesNotKnow",
                          "interface { minor = 0 timeout = 1sec }",
                          {"line 1: timeout takes = and a time-out"}},
        ConfigurationCase{"AQuoteLeftOpen",
                          "interface { minor = 0 name = \"GPIB0 }",
                          {"line 1: name takes = and a text in double quotes, not the end of the file"}},
        ConfigurationCase{"NoClosingBrace",
                          "interface {\n minor = 0\n name = \"GPIB0\"\n",
                          {"line 4: the interface section of line 1 has no closing"}},
        ConfigurationCase{"TextAfterTheSections", "interface { minor = 0 }\n\n\nfoo", {"line 4: foo where"}},
        ConfigurationCase{"TwoInterfacesOnOneMinor",
                          "interface { minor = 0 name = \"GPIB0\" }\ninterface { minor = 0 name = \"GPIB1\" }",
                          {"line 2: the interface sections of lines 1 and 2 both have minor = 0"}},
        ConfigurationCase{"ADeviceWithoutMinorBeforeTheBoard",
                          "device { name = \"scope\" pad = 3 }\ninterface { minor = 0 name = \"GPIB0\" }",
                          {"line 1: the device section of line 1 has no minor, after which linux-gpib leaves every "
                           "section unset: its ibfind of \"GPIB0\" ends the program (an assertion fails) [ends]"}},
        ConfigurationCase{"ADeviceWithoutMinorAfterTheBoard",
                          "interface { minor = 0 name = \"GPIB0\" }\ndevice { pad = 3 }",
                          {"I GPIB0 0", "D  -"}},
        ConfigurationCase{"SixtyFourSections",
                          [] {
                              std::string strText;
                              for (int i = 0; i < 64; ++i)
                                  strText += "device { minor = 0 }\n";
                              return strText;
                          }(),
                          {"line 64: section 64: linux-gpib reads at most 63 sections"}}),
    [](const testing::TestParamInfo<ConfigurationCase> &info) { return std::string(info.param.strName); });

TEST(ConfigurationSections, IbfindTakesTheFirstOfTheNameOfEitherKind)
{
    const Velk::ConfigurationReading reading = Velk::ReadConfiguration(
        "device { minor = 0 name = \"GPIB0\" pad = 5 }\ninterface { minor = 0 name = \"GPIB0\" }", "GPIB0");
    ASSERT_FALSE(reading.fault);
    ASSERT_NE(reading.Find("GPIB0"), nullptr);
    EXPECT_FALSE(reading.Find("GPIB0")->bInterface);
    EXPECT_EQ(reading.Find("GPIB0")->iLine, 1);
    EXPECT_EQ(reading.Find(""), nullptr) << "sections without a name are never found";
}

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
