// Where an upload goes: the host, the folder on it and the protocol, read from the --upload URL.
#pragma once

#include <string>
#include <string_view>

namespace veldra::upload {

enum class Scheme { Sftp, Ftp, Ftps, Https, S3, PlainFtp, PlainHttp };

struct Destination {
    Scheme scheme = Scheme::Sftp;
    std::string user;   // as given in the URL, decoded; may be empty
    std::string host;   // as libcurl is to be given it (an IPv6 address in brackets)
    int port = 0;       // 0: the scheme's own
    std::string folder; // the folder's URL path, encoded, from "/" and ending in "/"
    std::string region; // S3 only
    // The URL with a "/" at the end, without a password, as messages show it.
    std::string Display() const;
    // The URL of a file of the folder, for libcurl (no user in it: it is given apart).
    std::string UrlOf(std::string_view name) const;
    // The folder as a path on the host, for the commands that move and remove files there: decoded, ""
    // for an SFTP folder under the home folder ("/~/"), which the server takes names relative to.
    std::string HostFolder() const;
    // The name libcurl's password file and ours look the host up by.
    const std::string& Machine() const { return host; }
    bool UsesTls() const { return scheme != Scheme::PlainFtp && scheme != Scheme::PlainHttp; }
    bool IsFtp() const { return scheme == Scheme::Ftp || scheme == Scheme::Ftps || scheme == Scheme::PlainFtp; }
    bool IsHttp() const { return scheme == Scheme::Https || scheme == Scheme::PlainHttp || scheme == Scheme::S3; }
};

// Reads an --upload URL. Throws Failure naming what is wrong: an unknown scheme, a password in the URL
// (credentials are read from a password file or the environment), a plain ftp:// or http:// without
// allowPlain, an s3:// URL without a region or without a bucket, a URL with a query or a fragment.
Destination ParseDestination(std::string_view url, bool allowPlain, std::string_view region);

// A name's bytes as a URL path segment: everything but letters, digits and "-._~" percent-encoded.
std::string EncodePathSegment(std::string_view name);

} // namespace veldra::upload
