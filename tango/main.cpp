#include "ServerSignals.h"
#include "StageRegistry.h"
#include "VelkAxisClass.h"

#include <tango.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>
#include <vector>

void Tango::DServer::class_factory()
{
    add_class(VelkAxisClass::Create());
}

namespace {

// Listening on loopback unless the operator names where: whoever reaches the port can move the
// stage. Without a database Tango itself asks for the endpoint, with a file one too.
bool NeedsLoopback(const std::vector<char *> &aArgs)
{
    if (std::getenv("ORBendPoint") != nullptr)
        return false;
    for (const char *strArg : aArgs) {
        const std::string_view strOption(strArg);
        if (strOption == "-ORBendPoint" || strOption == "-nodb" || strOption.starts_with("-file="))
            return false;
    }
    return true;
}

} // namespace

// velkcontrol-tango INSTANCE [Tango's options] [--simulated-bus-log=FILE]
//
// The log option is taken out before Tango sees the arguments, which it would refuse.
int main(int argc, char *argv[])
{
    constexpr const char *strLogOption = "--simulated-bus-log=";
    std::vector<char *> aArgs;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], strLogOption, std::strlen(strLogOption)) == 0)
            StageRegistry::LogSimulatedLines(argv[i] + std::strlen(strLogOption));
        else
            aArgs.push_back(argv[i]);
    }
    char strEndPointOption[] = "-ORBendPoint";
    // An empty port: the system picks one, which the database publishes.
    char strLoopback[] = "giop:tcp:127.0.0.1:";
    if (NeedsLoopback(aArgs)) {
        aArgs.push_back(strEndPointOption);
        aArgs.push_back(strLoopback);
    }
    aArgs.push_back(nullptr);
    int iArgs = static_cast<int>(aArgs.size()) - 1;
    try {
        Tango::Util *pUtil = Tango::Util::init(iArgs, aArgs.data());
        pUtil->server_init(false);
        // A close signal stops every move, then shuts the server down, which deletes the
        // devices and returns from server_run.
        const ServerSignals serverSignals;
        // Said once everything is set up: a SIGTERM before it ends Tango's start with 137.
        std::cout << "Ready to accept request" << std::endl;
        pUtil->server_run();
    } catch (const std::bad_alloc &) {
        std::cerr << "velkcontrol-tango: out of memory" << std::endl;
        return 1;
    } catch (const CORBA::Exception &error) {
        Tango::Except::print_exception(error);
        return 1;
    }
    Tango::Util::instance()->server_cleanup();
    return 0;
}
