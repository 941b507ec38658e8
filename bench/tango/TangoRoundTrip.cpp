#include "ServerProcess.h"

#include <tango.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Times reads of Position through a DeviceProxy, from the device (not a polling buffer),
// on the simulated axis of velkcontrol-tango and on the one-attribute floor server, each
// repetition one block of reads of each; prints one line a repetition:
//   velk MEDIAN_US floor MEDIAN_US
//
//   velk_bench_tango FLOOR_SERVER [REPETITIONS [READS]]

namespace {

double MedianReadMicroseconds(Tango::DeviceProxy &proxy, int iReads)
{
    std::vector<double> aMicroseconds;
    aMicroseconds.reserve(static_cast<size_t>(iReads));
    for (int i = 0; i < iReads; ++i) {
        const auto tStart = std::chrono::steady_clock::now();
        Tango::DeviceAttribute value = proxy.read_attribute("Position");
        double dPosition = 0.0;
        value >> dPosition;
        aMicroseconds.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - tStart).count());
    }
    std::nth_element(aMicroseconds.begin(), aMicroseconds.begin() + iReads / 2, aMicroseconds.end());
    return aMicroseconds[static_cast<size_t>(iReads / 2)];
}

std::unique_ptr<Tango::DeviceProxy> Proxy(const ServerProcess &server, const char *strDevice)
{
    std::string strName = server.Name(strDevice);
    auto pProxy = std::make_unique<Tango::DeviceProxy>(strName);
    pProxy->set_source(Tango::DEV);
    return pProxy;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2)
        return 2;
    const int iRepetitions = argc > 2 ? std::atoi(argv[2]) : 7;
    const int iReads = argc > 3 ? std::atoi(argv[3]) : 2000;
    setenv("TANGO_HOST", "127.0.0.1:1", 1);
    ServerProcess axisServer(R"(velkcontrol-tango/test/DEVICE/VelkAxis: "bench/velk/1"
bench/velk/1->Simulated: true
)");
    ServerProcess floorServer(R"(velk_bench_tango_floor/test/DEVICE/FloorAxis: "bench/floor/1"
)",
                              argv[1]);
    if (!axisServer.Start() || !floorServer.Start()) {
        std::fputs("velk_bench_tango: a server did not start\n", stderr);
        return 1;
    }
    auto pAxis = Proxy(axisServer, "bench/velk/1");
    auto pFloor = Proxy(floorServer, "bench/floor/1");
    // The first reads open the connections and the link.
    MedianReadMicroseconds(*pAxis, 100);
    MedianReadMicroseconds(*pFloor, 100);
    for (int i = 0; i < iRepetitions; ++i) {
        const double dAxis = MedianReadMicroseconds(*pAxis, iReads);
        const double dFloor = MedianReadMicroseconds(*pFloor, iReads);
        std::printf("velk %.3f floor %.3f\n", dAxis, dFloor);
    }
    std::fflush(stdout);
    return axisServer.Terminate() == 0 && floorServer.Terminate() == 0 ? 0 : 1;
}
