// Reading the password file and the environment.
#include "upload/Credentials.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/Failure.h"
#include "platform/FileName.h"

namespace veldra::upload {

namespace fs = std::filesystem;

namespace {

// Works out the user and password for one destination. CredentialsFor picks the password file, has
// it checked and read whole, and hands the text to FindInPasswordFile, which splits it into tokens
// and walks them entry by entry. For the user, the destination's own name comes first and the file
// fills in a missing one; for the password, the environment is asked last and wins over the file.
// Nothing is kept between calls, so the file is read anew each time.
std::vector<std::string> Tokens(std::string_view text) {
    std::vector<std::string> tokens;
    std::string token;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Quotes open only at the start of a token, and a backslash counts only inside them: "a\"b
        // c" gives the one token a"b c, while a"b is taken as it stands. An empty pair of quotes
        // gives an empty token.
        if (quoted) {
            if (c == '"') quoted = false, tokens.push_back(token), token.clear();
            else if (c == '\\' && i + 1 < text.size()) token += text[++i];
            else token += c;
        } else if (c == '"' && token.empty()) {
            quoted = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!token.empty()) tokens.push_back(token), token.clear();
        } else if (c == '#' && token.empty()) {
            while (i < text.size() && text[i] != '\n') ++i; // a comment to the end of the line
        } else {
            token += c;
        }
    }
    // The last token is still pending when the text ends without a line break.
    if (!token.empty()) tokens.push_back(token);
    return tokens;
}

std::string ReadPasswordFile(const fs::path& path) {
    const std::string name = NameOfPath(path);
#ifndef _WIN32
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) throw Failure("Cannot read the password file " + name);
    // A mode of 0640 has a group bit and is refused; 0600 passes.
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw Failure("The password file " + name +
                      " may be read by others: make it the owner's alone (chmod 600)");
#endif
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure("Cannot read the password file " + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::optional<Credentials> FindInPasswordFile(std::string_view text, std::string_view host,
                                              std::string_view user) {
    const std::vector<std::string> tokens = Tokens(text);
    std::optional<Credentials> fallback;
    for (std::size_t i = 0; i < tokens.size();) {
        const bool isDefault = tokens[i] == "default";
        if (tokens[i] != "machine" && !isDefault) {
            ++i;
            continue;
        }
        std::string machine;
        if (!isDefault && i + 1 < tokens.size()) machine = tokens[++i];
        ++i;
        Credentials entry;
        while (i < tokens.size() && tokens[i] != "machine" && tokens[i] != "default") {
            // The value is taken along with its keyword, so a login spelled "machine" does not
            // start a new entry.
            if (i + 1 < tokens.size() && tokens[i] == "login") entry.user = tokens[++i];
            else if (i + 1 < tokens.size() && tokens[i] == "password") entry.password = tokens[++i];
            ++i;
        }
        // An entry without a login fits any user. The index already stands past this entry, so
        // continue goes on to the next.
        if (!user.empty() && !entry.user.empty() && entry.user != user) continue;
        if (isDefault) {
            // The first default that fits is kept, but the walk goes on: a machine entry further
            // down still wins.
            if (!fallback) fallback = entry;
        } else if (machine == host) {
            return entry;
        }
    }
    return fallback;
}

fs::path DefaultPasswordFile() {
#ifdef _WIN32
    if (const wchar_t* appData = _wgetenv(L"APPDATA"); appData && *appData)
        return fs::path(appData) / "veldra" / "netrc";
#else
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return fs::path(config) / "veldra" / "netrc";
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".config" / "veldra" / "netrc";
#endif
    return {};
}

Credentials CredentialsFor(const Destination& destination, const std::optional<fs::path>& file) {
    Credentials credentials{destination.user, {}};
    fs::path path = file ? *file : DefaultPasswordFile();
    std::error_code error;
    // A file that was given is read even if it is missing, which makes that a Failure; the default
    // one may be absent.
    if (!path.empty() && (file || fs::exists(path, error))) {
        std::string host = destination.host;
        // The file names an IPv6 host without brackets: [::1] is looked up as ::1.
        if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
        if (const std::optional<Credentials> entry =
                FindInPasswordFile(ReadPasswordFile(path), host, destination.user)) {
            if (credentials.user.empty()) credentials.user = entry->user;
            credentials.password = entry->password;
        }
    }
    if (const char* password = std::getenv(kPasswordVariable); password && *password)
        credentials.password = password;
    return credentials;
}

} // namespace veldra::upload
