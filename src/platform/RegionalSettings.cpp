// The regional settings in force. Where they come from is the system's (src/platform/icu, windows).
#include "platform/RegionalSettings.h"

#include <atomic>

#include "platform/System.h"

namespace veldra {

namespace {

// Read from the environment at first use; the function-local static makes that first read thread-safe.
RegionalSettings& CurrentSettings() {
    static RegionalSettings current = RegionalSettings::FromEnvironment();
    return current;
}

std::atomic<std::uint64_t> generation{1};

} // namespace

const RegionalSettings& Regional() {
    return CurrentSettings();
}

void SetRegional(const RegionalSettings& settings) {
    CurrentSettings() = settings;
    generation.fetch_add(1);
}

std::uint64_t RegionalGeneration() {
    return generation.load(std::memory_order_relaxed);
}

namespace system {

LocaleName ParseLocaleName(std::string_view localeName) {
    LocaleName parsed{std::string(localeName), {}};
    std::string& name = parsed.name;
    if (const auto at = name.find('@'); at != std::string::npos) {
        std::string modifier = name.substr(at + 1);
        for (char& c : modifier)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (modifier == "latin") parsed.script = "Latn";
        if (modifier == "cyrillic") parsed.script = "Cyrl";
        name.erase(at);
    }
    if (const auto dot = name.find('.'); dot != std::string::npos) name.erase(dot);
    for (char& c : name)
        if (c == '-') c = '_';
    if (name == "C" || name == "POSIX") name.clear();
    return parsed;
}

} // namespace system

} // namespace veldra
