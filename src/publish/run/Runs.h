// The Step 1 and Step 2 runs that the window and the command line share: which pages, in what order,
// and on which threads, over the publication's tables and output folder.
#pragma once

#include "publish/run/Publication.h"

namespace veldra {

struct Step1Options {
    bool openRepairs = false; // ZOpenRepairs.htm
    bool allRepairs = false;  // ZAllRepairs.htm
    bool stock = false;       // the five stock lists
};

// The customer index, then each chosen list in order: open, all, stock 51, 55, 61, 65, 90.
void RunStep1(Publication& publication, const Step1Options& options);
// One repair sheet per customer list entry.
void RunStep2(Publication& publication);
// RunStep1, then RunStep2, as one run over one reading of the repair table: the lists and the sheets
// are composed side by side.
void RunBothSteps(Publication& publication, const Step1Options& options);

} // namespace veldra
