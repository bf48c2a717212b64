// The program's arguments as file names are held (see FileName.h): on Windows read wide from the
// command line and made UTF-8, since the narrow arguments there are in the ANSI code page, which cannot
// name every file; elsewhere the arguments as given.
#pragma once

#include <string>
#include <vector>

namespace veldra {

class CommandLine {
public:
    CommandLine(int argc, char** argv);
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    int Count() const { return static_cast<int>(texts_.size()); }
    char** Values() { return values_.data(); } // as main's argv, ending in a null
private:
    std::vector<std::string> texts_;
    std::vector<char*> values_;
};

} // namespace veldra
