// The benchmark tables, made once and kept in the cache folder.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Bench.h"

namespace veldra::bench {

namespace fs = std::filesystem;

namespace {
constexpr int kSeed = 1; // the generator gives the same bytes for the same arguments
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void MakeEmptyFolder(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
}

fs::path EnsureTables(const fs::path& cache, const fs::path& makeTables, long records, int customers) {
    const fs::path folder = cache / std::to_string(records);
    if (fs::is_regular_file(folder / "REPAIRS.DBF") && fs::is_regular_file(folder / "Customer.DBF"))
        return folder;
    const fs::path partial = cache / (std::to_string(records) + ".partial");
    MakeEmptyFolder(partial);
    std::printf("making %ld records, %d customers in %s ...\n", records, customers, folder.string().c_str());
    std::fflush(stdout);
    const ChildResult made =
        RunTimed(makeTables,
                 {"--records", std::to_string(records), "--customers", std::to_string(customers), "--missing",
                  "2", "--seed", std::to_string(kSeed), "--out", partial.string()},
                 cache / "make-tables.log");
    if (made.exitCode != 0) {
        throw std::runtime_error("veldra-make-tables failed" +
                                 (made.failure.empty() ? "" : ": " + made.failure) + "\n" +
                                 ReadText(cache / "make-tables.log"));
    }
    fs::remove_all(folder);
    fs::rename(partial, folder);
    fs::remove(cache / "make-tables.log");
    std::printf("  made in %.1f s\n", made.cost.wall);
    return folder;
}

} // namespace veldra::bench
