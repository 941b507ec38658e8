#include "CommandLine.h"

#include "DriveFields.h"
#include "PlainText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <optional>
#include <string_view>

namespace Velk {

namespace {

// NameOf indexes this table by the enumerator's value, so the entries must stand in the order of
// Command.
constexpr std::array<std::pair<const char *, Command>, 7> kCommands = {{
    {"probe", Command::Probe},
    {"status", Command::Status},
    {"position", Command::Position},
    {"move", Command::Move},
    {"home", Command::Home},
    {"stop", Command::Stop},
    {"preset", Command::Preset},
}};

constexpr unsigned Bit(Command eCommand)
{
    return 1u << static_cast<unsigned>(eCommand);
}

// Bits 0 to 6, one for each of the seven commands; an eighth command would need a wider mask.
constexpr unsigned kEvery = 0x7Fu;
constexpr unsigned kDrives = Bit(Command::Move) | Bit(Command::Home);

// The values serve as bit positions in iGiven, so there can be at most 32 options.
enum class Option { Board, Address, Axis, Simulated, Json, Wait, Steps, Initial, Rate, Speed, Help, Version };

struct OptionSpec
{
    const char *strName;
    Option eOption;
    bool bTakesValue;
    unsigned iCommands; // the commands it goes with
};

constexpr std::array<OptionSpec, 12> kOptions = {{
    {"board", Option::Board, true, kEvery},
    {"address", Option::Address, true, kEvery},
    {"axis", Option::Axis, true, kEvery},
    {"sim", Option::Simulated, false, kEvery},
    {"json", Option::Json, false, Bit(Command::Status) | Bit(Command::Position) | kDrives},
    {"wait", Option::Wait, false, kDrives},
    {"steps", Option::Steps, true, Bit(Command::Move)},
    {"initial", Option::Initial, true, kDrives},
    {"rate", Option::Rate, true, kDrives},
    {"speed", Option::Speed, true, kDrives},
    {"help", Option::Help, false, kEvery},
    {"version", Option::Version, false, kEvery},
}};

const char *NameOf(Command eCommand)
{
    return kCommands[static_cast<size_t>(eCommand)].first;
}

// "move and home", from an option's commands.
std::string CommandsText(unsigned iCommands)
{
    std::vector<std::string> aNames;
    for (const auto &[strName, eCommand] : kCommands)
        if (iCommands & Bit(eCommand))
            aNames.emplace_back(strName);
    std::string strText;
    for (size_t i = 0; i < aNames.size(); ++i)
        strText += (i == 0 ? "" : (i + 1 == aNames.size() ? " and " : ", ")) + aNames[i];
    return strText;
}

// Tells -500, a number, from -x, an option; a lone dash is too short to count.
bool LooksLikeNumber(std::string_view strWord)
{
    return strWord.size() > 1 && strWord[0] == '-' && std::isdigit(static_cast<unsigned char>(strWord[1]));
}

// The values given to the options that take one, by option.
using OptionValues = std::map<Option, std::string>;

std::optional<std::string> ValueOf(const OptionValues &mapValues, Option eOption)
{
    const auto it = mapValues.find(eOption);
    return it == mapValues.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// The command that the words name, for its help: the first word that is no option nor an
// option's value.
std::optional<Command> CommandNamed(const std::vector<std::string> &aArgs)
{
    for (size_t i = 0; i < aArgs.size(); ++i) {
        const std::string &strArg = aArgs[i];
        if (strArg.starts_with("--")) {
            const size_t iEquals = strArg.find('=');
            const std::string strName = strArg.substr(2, iEquals == std::string::npos ? iEquals : iEquals - 2);
            for (const OptionSpec &spec : kOptions)
                if (strName == spec.strName && spec.bTakesValue && iEquals == std::string::npos)
                    ++i;
            continue;
        }
        if (strArg.starts_with("-"))
            continue;
        for (const auto &[strCommand, eCommand] : kCommands)
            if (strArg == strCommand)
                return eCommand;
        return std::nullopt;
    }
    return std::nullopt;
}

ParsedLine Refused(std::string strWhy)
{
    ParsedLine line;
    line.strError = std::move(strWhy);
    return line;
}

// The field's value, or why the panel would refuse it: its message, then what the option takes.
std::optional<std::string> CheckField(const std::optional<std::string> &strText, DriveField eField,
                                      const char *strOption, const char *strUnit, int &iValue)
{
    if (!strText)
        return std::nullopt;
    const FieldRule &rule = RuleOf(eField);
    if (const std::optional<int64_t> lValue = TypedNumber(*strText, rule.lLow, rule.lHigh)) {
        iValue = static_cast<int>(*lValue);
        return std::nullopt;
    }
    return std::string(Trimmed(rule.strReleaseMessage)) + " (" + strOption + " takes " + std::to_string(rule.lLow)
           + " to " + std::to_string(rule.lHigh) + " " + strUnit + ", not " + Quoted(*strText) + ")";
}

} // namespace

ParsedLine ParseCommandLine(const std::vector<std::string> &aArgs)
{
    OptionValues mapValues;
    bool bSimulated = false;
    bool bJson = false;
    bool bWait = false;
    unsigned iGiven = 0; // the options given, by their place in kOptions
    std::vector<std::string> aOperands;
    bool bOptionsEnded = false;
    for (size_t i = 0; i < aArgs.size(); ++i) {
        const std::string &strArg = aArgs[i];
        if (!bOptionsEnded && strArg == "--") {
            bOptionsEnded = true;
            continue;
        }
        if (bOptionsEnded || !strArg.starts_with("-") || strArg == "-" || LooksLikeNumber(strArg)) {
            aOperands.push_back(strArg);
            continue;
        }
        if (strArg == "-h")
            return {ParsedLine::Kind::Help, {}, {}, CommandNamed(aArgs)};
        if (strArg == "-V")
            return {ParsedLine::Kind::Version, {}, {}, std::nullopt};
        if (!strArg.starts_with("--"))
            return Refused("unknown option " + Quoted(strArg));
        const size_t iEquals = strArg.find('=');
        const std::string strName = strArg.substr(2, iEquals == std::string::npos ? std::string::npos : iEquals - 2);
        const OptionSpec *pSpec = nullptr;
        for (const OptionSpec &spec : kOptions)
            if (strName == spec.strName)
                pSpec = &spec;
        if (pSpec == nullptr)
            return Refused("unknown option " + Quoted("--" + strName));
        iGiven |= 1u << static_cast<unsigned>(pSpec->eOption);
        if (!pSpec->bTakesValue) {
            if (iEquals != std::string::npos)
                return Refused("--" + strName + " takes no value");
            switch (pSpec->eOption) {
            case Option::Help:
                return {ParsedLine::Kind::Help, {}, {}, CommandNamed(aArgs)};
            case Option::Version:
                return {ParsedLine::Kind::Version, {}, {}, std::nullopt};
            case Option::Simulated:
                bSimulated = true;
                break;
            case Option::Json:
                bJson = true;
                break;
            case Option::Wait:
                bWait = true;
                break;
            default: // the options that take a value
                break;
            }
            continue;
        }
        if (iEquals != std::string::npos) {
            mapValues[pSpec->eOption] = strArg.substr(iEquals + 1);
        } else if (i + 1 < aArgs.size()) {
            mapValues[pSpec->eOption] = aArgs[++i];
        } else {
            return Refused("--" + strName + " needs a value");
        }
    }

    const std::optional<std::string> strBoard = ValueOf(mapValues, Option::Board);
    const std::optional<std::string> strAddress = ValueOf(mapValues, Option::Address);
    const std::optional<std::string> strAxis = ValueOf(mapValues, Option::Axis);
    const std::optional<std::string> strSteps = ValueOf(mapValues, Option::Steps);
    if (aOperands.empty())
        return Refused("no command given");
    const auto itCommand = std::find_if(kCommands.begin(), kCommands.end(),
                                        [&](const auto &entry) { return aOperands.front() == entry.first; });
    if (itCommand == kCommands.end())
        return Refused("unknown command " + Quoted(aOperands.front()));
    Invocation invocation;
    invocation.eCommand = itCommand->second;
    const size_t iOperands = invocation.eCommand == Command::Preset ? 2 : 1;
    if (aOperands.size() < iOperands)
        return Refused("preset needs the position to preset the counter to, as in: velkctl preset 0");
    if (aOperands.size() > iOperands)
        return Refused("unexpected argument " + Quoted(aOperands[iOperands]));
    for (const OptionSpec &spec : kOptions)
        if ((iGiven & (1u << static_cast<unsigned>(spec.eOption))) && !(spec.iCommands & Bit(invocation.eCommand)))
            return Refused(std::string("--") + spec.strName + " goes with " + CommandsText(spec.iCommands)
                           + ", not with " + NameOf(invocation.eCommand));
    if (invocation.eCommand == Command::Move && !strSteps)
        return Refused("move needs --steps N, the pulses to move, minus for the CCW direction");

    invocation.bSimulated = bSimulated;
    invocation.bJson = bJson;
    invocation.bWait = bWait;
    if (strBoard) {
        const std::optional<int64_t> iBoard = TypedNumber(*strBoard, 0, StageIdentity::kLastBoard);
        if (!iBoard)
            return Refused("--board takes a board number from 0 to " + std::to_string(StageIdentity::kLastBoard)
                           + ", not " + Quoted(*strBoard));
        invocation.iBoard = static_cast<int16_t>(*iBoard);
    }
    if (strAddress) {
        const std::optional<int64_t> iAddress = TypedNumber(*strAddress, 0, StageIdentity::kLastAddress);
        if (!iAddress)
            return Refused("--address takes a GPIB primary address from 0 to "
                           + std::to_string(StageIdentity::kLastAddress) + ", not " + Quoted(*strAddress));
        invocation.iAddress = static_cast<int16_t>(*iAddress);
    }
    if (strAxis) {
        const std::optional<int64_t> iAxis = TypedNumber(*strAxis, 1, 2);
        if (!iAxis)
            return Refused("--axis takes 1 or 2, not " + Quoted(*strAxis));
        invocation.iAxis = static_cast<int>(*iAxis);
    }

    DriveSettings &settings = invocation.settings;
    for (const std::optional<std::string> &strWhy :
         {CheckField(ValueOf(mapValues, Option::Initial), DriveField::InitialSpeed, "--initial", "pps",
                     settings.iInitialSpeed),
          CheckField(ValueOf(mapValues, Option::Rate), DriveField::Rate, "--rate", "ms per 1000 pps", settings.iRate),
          CheckField(ValueOf(mapValues, Option::Speed), DriveField::DrivingSpeed, "--speed", "pps",
                     settings.iDrivingSpeed)})
        if (strWhy)
            return Refused(*strWhy);
    if (strSteps) {
        // The amount's bounds either way: the sign gives the direction the panel's buttons give.
        const FieldRule &rule = RuleOf(DriveField::Amount);
        const std::optional<int64_t> lSteps = TypedNumber(*strSteps, -rule.lHigh, rule.lHigh);
        if (!lSteps)
            return Refused(std::string(Trimmed(rule.strReleaseMessage)) + " (--steps takes -"
                           + std::to_string(rule.lHigh) + " to " + std::to_string(rule.lHigh) + " pulses, not "
                           + Quoted(*strSteps) + ")");
        invocation.lSteps = *lSteps;
    }
    if (invocation.eCommand == Command::Preset) {
        const std::optional<int64_t> lPosition = TypedNumber(aOperands[1], kPositionLow, kPositionHigh);
        if (!lPosition)
            return Refused(std::string(kPositionMessage) + " (preset takes " + std::to_string(kPositionLow) + " to "
                           + std::to_string(kPositionHigh) + ", not " + Quoted(aOperands[1]) + ")");
        invocation.lPosition = static_cast<int32_t>(*lPosition);
    }
    return {ParsedLine::Kind::Run, invocation, {}, std::nullopt};
}

} // namespace Velk
