// Composing pages side by side: the jobs of a run on worker threads, their files put in place in order.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/TextFile.h"
#include "publish/Publication.h"

namespace veldra {

// The files a job has written, in the order it saved them, each with the name to report.
struct PreparedSaves {
    struct File {
        PreparedFile file;
        std::string name;
    };
    std::vector<File> files;
};

// Runs the jobs on worker threads while this thread puts their files in place in job order and
// reports them. The outcome is that of running the jobs one after the other: the first failure in job
// order is rethrown once every file saved before it is in place and no later file is, and the page
// buffer is left as that job, or the last one, left its own.
void ComposeInOrder(Publication& publication, const PageJobs& jobs);

} // namespace veldra
