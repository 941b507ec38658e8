/*
 * Runs a Tango server for the floor device; server_init calls class_factory, so the devices exist
 * before the ready line is printed.
 */
#include "FloorAxisClass.h"

#include <tango.h>

#include <iostream>

void Tango::DServer::class_factory()
{
    add_class(FloorAxisClass::Create());
}

// velk_bench_tango_floor INSTANCE -file=FILE -ORBendPoint giop:tcp:127.0.0.1:PORT
int main(int argc, char *argv[])
{
    try {
        Tango::Util *pUtil = Tango::Util::init(argc, argv);
        pUtil->server_init(false);
        // The flush in endl lets a process reading through a pipe see this at once.
        std::cout << "Ready to accept request" << std::endl;
        pUtil->server_run();
    } catch (const CORBA::Exception &error) {
        Tango::Except::print_exception(error);
        return 1;
    }
    Tango::Util::instance()->server_cleanup();
    return 0;
}
