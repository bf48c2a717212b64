// Windows' own text services report every failed allocation as an error of the call, which the layer
// checks: they need no reserve of memory.
#include "platform/System.h"

void veldra::system::ThrowIfReserveDrawn() {}
