// The cores of the process's affinity: sched_getaffinity on Linux, GetProcessAffinityMask on Windows.
#include "platform/Cores.h"

#include <algorithm>
#include <bitset>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

namespace veldra {

namespace {

// Counts the cores in the affinity mask the system reports, and falls back to the machine's count
// when the query fails or the mask is empty.
std::size_t CoresOfMachine() {
    // hardware_concurrency gives 0 when it cannot tell, hence the floor of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace

std::size_t UsableCores() {
#ifdef _WIN32
    DWORD_PTR process = 0, system = 0;
    // One bit per core: a mask of 0b1011 gives 3.
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return std::bitset<sizeof(DWORD_PTR) * 8>(process).count();
#elif defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<std::size_t>(CPU_COUNT(&set));
#endif
    return CoresOfMachine();
}

} // namespace veldra
