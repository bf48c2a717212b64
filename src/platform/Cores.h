// How many cores this process may run on.
#pragma once

#include <cstddef>

namespace veldra {

// The cores the system lets this process run on (its affinity: `taskset -c 0,1` gives 2), at least 1.
// Where the system cannot tell, the cores the machine has.
std::size_t UsableCores();

} // namespace veldra
