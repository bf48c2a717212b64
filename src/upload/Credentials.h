// The user name and password for a host, from a password file in the netrc form or from the
// environment, never from the command line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "upload/Destination.h"

namespace veldra::upload {

struct Credentials {
    std::string user;
    std::string password; // empty: none (an SFTP key or the agent logs in)
};

// The environment variable an unattended run may keep the password in.
inline constexpr const char* kPasswordVariable = "VELDRA_UPLOAD_PASSWORD";

// The password file looked for when none is given: "netrc" in veldra's folder of the user's
// configuration ($XDG_CONFIG_HOME or ~/.config on Linux, %APPDATA% on Windows).
std::filesystem::path DefaultPasswordFile();

// The password file's entry for the destination's host (and its user, when the URL names one: the
// "machine" line with that "login"), else the "default" entry; the password from kPasswordVariable
// when it is set. A file given that cannot be read, or one that group or others may read, is refused
// with a Failure naming it (never what is in it).
Credentials CredentialsFor(const Destination& destination, const std::optional<std::filesystem::path>& file);

// The entry of a password file's text for a host and user (user empty: the first for the host).
std::optional<Credentials> FindInPasswordFile(std::string_view text, std::string_view host,
                                              std::string_view user);

} // namespace veldra::upload
