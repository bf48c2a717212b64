// A program that faults on purpose, on a worker thread as it ends, after ReportUnhandledFaults: what it
// then prints and ends with is checked by tests/FaultReport.cmake.
#include <cstdint>
#include <thread>

#include "platform/FaultReport.h"

int main() {
    veldra::ReportUnhandledFaults("veldra-fault-probe");
    std::thread([] {
        // Not address 0, which Wine leaves readable and writable: an address no process can map.
        volatile int* nowhere = reinterpret_cast<volatile int*>(~std::uintptr_t{0} - 15);
        *nowhere = 1;
    }).join();
    return 0; // a fault reported as success would end here
}
