/*
 * Explains to an operator why a GPIB board would not open, and reads the two places where its
 * set-up is recorded. SetUpFault starts from the error number, checks IB_CONFIG, then has Examine
 * classify the device node and NodeFix put that class into words. Separately, ConfiguredInterfaces
 * cuts a gpib.conf text into tokens and collects its interface sections, and BuiltInConfiguration
 * searches a library's bytes for a path. The functions keep no state between calls, so they can be
 * called in whatever order suits.
 */
#include "GpibSetup.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace Velk {

namespace {

// A library file is a few hundred KiB; nothing sensible is larger.
constexpr std::streamsize kMaxLibraryBytes = 64 << 20;

// A Text token holds what stood between the quotes, without them; a Number keeps its spelling, so
// the reader of the value picks the base.
struct Token
{
    enum class Kind { Word, Number, Text, Mark };
    Kind eKind;
    std::string strText;
};

// Words, numbers, quoted texts and single marks ({ } = ;) of a gpib.conf, its /* */ comments left out.
std::vector<Token> Tokens(std::string_view strText)
{
    std::vector<Token> aTokens;
    size_t i = 0;
    // Each branch moves i forward by at least one character, which is what ends the loop on
    // malformed text too.
    while (i < strText.size()) {
        const char c = strText[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (strText.substr(i, 2) == "/*") {
            const size_t iEnd = strText.find("*/", i + 2);
            // A comment that is never closed swallows the rest of the text.
            i = iEnd == std::string_view::npos ? strText.size() : iEnd + 2;
        } else if (c == '"') {
            const size_t iEnd = strText.find('"', i + 1);
            // Without a closing quote the text runs to the end; iStop + 1 then lies past the end,
            // which the loop's test takes as finished.
            const size_t iStop = iEnd == std::string_view::npos ? strText.size() : iEnd;
            aTokens.push_back({Token::Kind::Text, std::string(strText.substr(i + 1, iStop - i - 1))});
            i = iStop + 1;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '+') {
            const size_t iStart = i;
            while (i < strText.size()
                   && (std::isalnum(static_cast<unsigned char>(strText[i])) || strText[i] == '_' || strText[i] == '-'
                       || strText[i] == '+'))
                ++i;
            const std::string strWord(strText.substr(iStart, i - iStart));
            const size_t iDigit = (strWord[0] == '-' || strWord[0] == '+') ? 1 : 0;
            // The first character after an optional sign decides: "-1" and "0x10" are numbers,
            // "a1" and a lone "+" are words.
            const bool bNumber = iDigit < strWord.size() && std::isdigit(static_cast<unsigned char>(strWord[iDigit]));
            aTokens.push_back({bNumber ? Token::Kind::Number : Token::Kind::Word, strWord});
        } else {
            // Characters with no meaning in the format become marks as well, so they are passed
            // over later instead of stopping the scan.
            aTokens.push_back({Token::Kind::Mark, std::string(1, c)});
            ++i;
        }
    }
    return aTokens;
}

// Case is ignored, so INTERFACE matches interface; a quoted "interface" does not, because its kind
// is Text.
bool IsWord(const Token &token, const char *strWord)
{
    return token.eKind == Token::Kind::Word && strcasecmp(token.strText.c_str(), strWord) == 0;
}

bool IsMark(const Token &token, char cMark)
{
    return token.eKind == Token::Kind::Mark && token.strText.size() == 1 && token.strText[0] == cMark;
}

// The board's device node as this process sees it.
enum class NodeState { Missing, PlainFile, NoDevice, NoAccess, Usable };

// The tests go from the node's existence to its type to the right to open it, and the first that
// fails names the state. Any failure of stat counts as Missing.
NodeState Examine(const std::string &strNode)
{
    struct stat info = {};
    if (stat(strNode.c_str(), &info) != 0)
        return NodeState::Missing;
    if (S_ISREG(info.st_mode))
        return NodeState::PlainFile;
    if (!S_ISCHR(info.st_mode))
        return NodeState::NoDevice;
    if (access(strNode.c_str(), R_OK | W_OK) != 0)
        return NodeState::NoAccess;
    return NodeState::Usable;
}

std::string NodeFix(NodeState eNode, const std::string &strNode, int16_t iMinor)
{
    const std::string strConfig = "gpib_config --minor " + std::to_string(iMinor);
    switch (eNode) {
    case NodeState::Missing:
        return "there is no " + strNode + ": the board's driver is not loaded, or " + strConfig + " has not run";
    case NodeState::PlainFile:
        return strNode + " is no device node but a plain file: remove it, then load the board's driver";
    case NodeState::NoDevice:
        return strNode + " is no device node: remove it, then load the board's driver";
    case NodeState::NoAccess:
        return "this user may not open " + strNode + ": join the group it belongs to (ls -l " + strNode
               + ") and log in again";
    // A node that looks right leaves only the driver behind it to blame, so this case falls
    // through to the last sentence.
    case NodeState::Usable:
        break;
    }
    return "no driver has a board on " + strNode + ": load the board's driver, then run " + strConfig;
}

} // namespace

std::optional<std::string> ConfigurationThatIsNoFile()
{
    const char *strConfig = std::getenv("IB_CONFIG");
    // stat looks at the file without opening it, so a FIFO cannot block here. It follows links, so
    // a link to a regular file passes.
    struct stat info = {};
    if (strConfig == nullptr || stat(strConfig, &info) != 0 || S_ISREG(info.st_mode))
        return std::nullopt;
    // Stands for a type that none of the tests below recognises.
    const char *strKind = "no regular file";
    if (S_ISDIR(info.st_mode))
        strKind = "a directory";
    else if (S_ISFIFO(info.st_mode))
        strKind = "a FIFO";
    else if (S_ISCHR(info.st_mode))
        strKind = "a character device";
    else if (S_ISBLK(info.st_mode))
        strKind = "a block device";
    else if (S_ISSOCK(info.st_mode))
        strKind = "a socket";
    return std::string("IB_CONFIG names ") + strConfig + ", which is " + strKind
           + ", not a configuration file; point it at a gpib.conf or unset it";
}

// What keeps the library from opening the board, from the error number it left after EDVR and from
// what this process sees of the configuration file and of strNode, the node of minor iMinor: after
// failing to open the node linux-gpib leaves EBADF, whatever the reason, and ENOENT or EACCES when
// it could not open its configuration file. Nothing for other numbers.
std::string SetUpFault(long lErrno, const std::string &strNode, int16_t iMinor)
{
    // These two numbers can come from the configuration file; the others in the list below point
    // to the node alone.
    const bool bFileError = lErrno == ENOENT || lErrno == EACCES;
    const bool bNodeError =
        bFileError || lErrno == EPERM || lErrno == ENXIO || lErrno == ENODEV || lErrno == ENOTTY || lErrno == EBADF;
    if (!bNodeError || strNode.empty())
        return {};
    // IB_CONFIG is blamed only when the number allows it and access confirms it; a readable file
    // there moves the suspicion to the node.
    const char *strConfig = std::getenv("IB_CONFIG");
    if (strConfig != nullptr && bFileError && access(strConfig, R_OK) != 0)
        return std::string("IB_CONFIG names ") + strConfig
               + (access(strConfig, F_OK) != 0 ? ", which does not exist" : ", which this user may not read");
    const NodeState eNode = Examine(strNode);
    // With IB_CONFIG unset the number alone does not separate file from node. For ENOENT with a
    // usable node only the file is named; with a missing node the operator gets both
    // possibilities.
    if (strConfig == nullptr && bFileError) {
        const std::string strNoFile =
            std::string("the GPIB library has no configuration file it may read at ") + kBuiltInPath;
        return eNode == NodeState::Usable ? strNoFile
                                          : "either " + strNoFile + ", or " + NodeFix(eNode, strNode, iMinor);
    }
    return NodeFix(eNode, strNode, iMinor);
}

std::optional<std::string> BuiltInConfiguration(const std::string &strLibraryFile)
{
    std::ifstream file(strLibraryFile, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string strBytes;
    strBytes.resize(static_cast<size_t>(kMaxLibraryBytes));
    file.read(strBytes.data(), kMaxLibraryBytes);
    // Cuts the buffer to what was really read, as a file shorter than the limit ends the read
    // early.
    strBytes.resize(static_cast<size_t>(file.gcount()));

    // The path is a string constant: the NUL before it, the path, the NUL after it.
    static constexpr std::string_view kEnd("/gpib.conf\0", 11);
    for (size_t iEnd = strBytes.find(kEnd); iEnd != std::string::npos; iEnd = strBytes.find(kEnd, iEnd + 1)) {
        // Walks back over printable characters to where the string begins. For NUL,
        // "/etc/gpib.conf", NUL from offset 0, iEnd is 5 and iStart ends at 1, so 5 + 11 - 1 - 1 =
        // 14 characters are returned.
        size_t iStart = iEnd;
        while (iStart > 0 && std::isgraph(static_cast<unsigned char>(strBytes[iStart - 1])))
            --iStart;
        // Accepts only a string that is a path from its first character: "etc/gpib.conf" and
        // "file=/etc/gpib.conf" are passed over and the search goes on.
        if (strBytes[iStart] == '/' && (iStart == 0 || strBytes[iStart - 1] == '\0'))
            return strBytes.substr(iStart, iEnd + kEnd.size() - 1 - iStart);
    }
    return std::nullopt;
}

std::vector<ConfiguredInterface> ConfiguredInterfaces(std::string_view strText)
{
    const std::vector<Token> aTokens = Tokens(strText);
    std::vector<ConfiguredInterface> aInterfaces;
    for (size_t i = 0; i + 1 < aTokens.size(); ++i) {
        if (!IsWord(aTokens[i], "interface") || !IsMark(aTokens[i + 1], '{'))
            continue;
        ConfiguredInterface entry;
        // The scan starts on the opening brace, so the depth is 1 inside the section and returns
        // to 0 at its own closing brace.
        int iDepth = 0;
        size_t k = i + 1;
        for (; k < aTokens.size(); ++k) {
            if (IsMark(aTokens[k], '{'))
                ++iDepth;
            else if (IsMark(aTokens[k], '}') && --iDepth == 0)
                break;
            // Only settings directly in the section count, not those in nested braces, and a
            // setting needs a name, "=" and a value. When one is repeated, the last wins.
            if (iDepth != 1 || k + 2 >= aTokens.size() || !IsMark(aTokens[k + 1], '='))
                continue;
            const Token &value = aTokens[k + 2];
            if (IsWord(aTokens[k], "name") && value.eKind == Token::Kind::Text)
                entry.strName = value.strText;
            else if (IsWord(aTokens[k], "minor") && value.eKind == Token::Kind::Number)
                entry.iMinor = static_cast<int>(std::strtol(value.strText.c_str(), nullptr, 0));
        }
        // A section whose brace is never closed is still recorded, with what was found up to the
        // end of the text.
        aInterfaces.push_back(std::move(entry));
        // Resumes after the closing brace, so an "interface" nested in this section is not
        // reported as one of its own.
        i = k;
    }
    return aInterfaces;
}

} // namespace Velk
