// veldra-site-fixture: puts files into a folder and records them as published, so that the upload
// tests can make every state of a site without tables: "NAME=SIZE:SEED" writes NAME with SIZE bytes
// made from SEED, "-NAME" removes it (from the folder and the record).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/FileIdentity.h"
#include "platform/TextFile.h"
#include "publish/run/PublishedRecord.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc < 2) {
        std::fputs("usage: veldra-site-fixture DIR [NAME=SIZE:SEED | -NAME]...\n", stderr);
        return 2;
    }
    const fs::path folder = argv[1];
    fs::create_directories(folder);
    const fs::path recordPath = folder / veldra::kPublishedRecordName;
    std::ostringstream text;
    if (std::ifstream in(recordPath, std::ios::binary); in) text << in.rdbuf(); // closed: Windows replaces no open file
    veldra::PublishedRecord record = veldra::PublishedRecord::Parse(text.str()).value_or(veldra::PublishedRecord{});
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.starts_with("-")) {
            fs::remove(folder / arg.substr(1));
            record.files.erase(arg.substr(1));
            continue;
        }
        const std::size_t equals = arg.find('='), colon = arg.find(':', equals);
        if (equals == std::string::npos || colon == std::string::npos) return 2;
        const std::string name = arg.substr(0, equals);
        const std::size_t size = std::stoull(arg.substr(equals + 1, colon - equals - 1));
        std::uint64_t state = std::stoull(arg.substr(colon + 1)) * 0x9E3779B97F4A7C15ULL + 1;
        std::string bytes(size, '\0');
        for (char& c : bytes) { // printable, so that a diff of the host's copy reads
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            c = static_cast<char>('a' + state % 26);
        }
        veldra::SaveFileAtomically(folder / name, bytes, name);
        record.files[name] = {size, veldra::HashOf(bytes), *veldra::IdentityOf(folder / name)};
    }
    veldra::SaveFileAtomically(recordPath, record.Text(), std::string(veldra::kPublishedRecordName));
    return 0;
}
