// Reading the --upload URL.
#include "upload/Destination.h"

#include <charconv>

#include "platform/Failure.h"

namespace veldra::upload {

namespace {

// Turns an upload URL into a Destination, and a Destination back into the text that messages,
// libcurl and commands on the host need. ParseDestination cuts the URL from left to right and
// throws at the first thing wrong, so what it returns has passed all of its checks. The folder
// stays encoded as given, with a slash at its end: UrlOf can put a file name straight after it,
// and HostFolder decodes it.
struct SchemeName {
    std::string_view name;
    Scheme scheme;
};
// PlainFtp is not in the table because no URL names it: ParseDestination makes it out of Ftp.
// Names are compared letter for letter, so "SFTP" is unknown.
constexpr SchemeName kSchemes[] = {{"sftp", Scheme::Sftp},   {"ftp", Scheme::Ftp},        {"ftps", Scheme::Ftps},
                                   {"https", Scheme::Https}, {"s3", Scheme::S3},          {"http", Scheme::PlainHttp}};

std::string_view NameOf(Scheme scheme) {
    switch (scheme) {
    case Scheme::Sftp: return "sftp";
    case Scheme::Ftp:
    case Scheme::PlainFtp: return "ftp";
    case Scheme::Ftps: return "ftps";
    case Scheme::Https: return "https";
    case Scheme::S3: return "s3";
    case Scheme::PlainHttp: return "http";
    }
    return "";
}

// The protocol libcurl speaks for the scheme.
std::string_view WireNameOf(Scheme scheme) {
    // S3 requests go over HTTPS; "s3" is a name for the user's URL and for messages.
    return scheme == Scheme::S3 ? "https" : NameOf(scheme);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "%" without two hex digits after it is kept as it is, so decoding cannot fail: "%7E" gives 7 *
// 16 + 14 = 126, which is "~", while "100%" stays "100%".
std::string Decode(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            decoded += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

} // namespace

std::string EncodePathSegment(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : name) {
        // Unsigned, because a char above 127 may be negative and its shift would then index
        // outside kHex. Byte 0xC3 gives "%C3"; a "/" becomes "%2F", so a name stays one segment.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        }
    }
    return encoded;
}

Destination ParseDestination(std::string_view url, bool allowPlain, std::string_view region) {
    // It throws on every call, so the code after a check may count on that check having passed.
    const auto fail = [](const std::string& why) { throw Failure("--upload: " + why); };
    const std::size_t separator = url.find("://");
    if (separator == std::string_view::npos) fail("not a URL (sftp://, ftp://, ftps://, https:// or s3://)");
    const std::string_view schemeText = url.substr(0, separator);
    Destination destination;
    bool known = false;
    for (const SchemeName& entry : kSchemes) {
        if (schemeText == entry.name) destination.scheme = entry.scheme, known = true;
    }
    if (!known) fail("unknown scheme \"" + std::string(schemeText) + "\" (sftp, ftp, ftps, https or s3)");
    std::string_view rest = url.substr(separator + 3);
    if (rest.find_first_of("?#") != std::string_view::npos) fail("a URL with a query or a fragment");
    const std::size_t slash = rest.find('/');
    // Without a slash, npos takes all of the rest as the authority.
    std::string_view authority = rest.substr(0, slash);
    const std::string_view path = slash == std::string_view::npos ? "/" : rest.substr(slash);

    // The last "@" ends the user, so a@b@host is the user a@b on host.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        // The password itself is never repeated in a message.
        if (userInfo.find(':') != std::string_view::npos)
            fail("a password in the URL is refused: keep it in the password file (--netrc-file) or in "
                 "VELDRA_UPLOAD_PASSWORD");
        destination.user = Decode(userInfo);
        authority.remove_prefix(at + 1);
    }
    std::string_view portText;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) fail("a host address without its \"]\"");
        destination.host = std::string(authority.substr(0, close + 1));
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') fail("a bad host");
            portText = authority.substr(close + 2);
        }
    } else {
        // An IPv6 address needs its brackets: a bare ::1 is cut at its first colon and leaves no
        // host.
        const std::size_t colon = authority.find(':');
        destination.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
    }
    if (destination.host.empty() || destination.host == "[]") fail("no host");
    // The second test catches "host:", whose port text is empty: from_chars then fails and the
    // port is refused, not taken as the default.
    if (!portText.empty() || authority.ends_with(':')) {
        int port = 0;
        const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        // The end must be reached too, or "22x" would pass as 22.
        if (error != std::errc() || end != portText.data() + portText.size() || port < 1 || port > 65535)
            fail("a bad port");
        destination.port = port;
    }
    destination.folder = std::string(path);
    // Added before the check below, so that a folder ending in "/.." is caught as well. The check
    // decodes first, so "%2e%2e" counts as "..".
    if (!destination.folder.ends_with('/')) destination.folder += '/';
    if (Decode(destination.folder).find("/../") != std::string::npos ||
        destination.folder.find('\0') != std::string::npos)
        fail("a folder with \"..\" in it");

    if (destination.scheme == Scheme::Ftp && allowPlain) destination.scheme = Scheme::PlainFtp;
    if (destination.scheme == Scheme::PlainHttp && !allowPlain)
        fail("http:// sends every file and the password in the clear: use https://, or give --allow-plain");
    if (destination.scheme == Scheme::S3) {
        if (region.empty()) fail("an s3:// URL needs the bucket's region (--s3-region)");
        // The bucket is the first part of the folder, so "/" alone names none.
        if (destination.folder == "/") fail("an s3:// URL names the bucket: s3://host/bucket/prefix/");
        destination.region = std::string(region);
    } else if (!region.empty()) {
        fail("--s3-region is for s3:// URLs");
    }
    return destination;
}

std::string Destination::Display() const {
    std::string text(NameOf(scheme));
    text += "://";
    // Encoded again, since the user was decoded when it was read and may hold an "@" or a "/".
    if (!user.empty()) text += EncodePathSegment(user) + "@";
    text += host;
    if (port != 0) text += ":" + std::to_string(port);
    return text + folder;
}

std::string Destination::UrlOf(std::string_view name) const {
    std::string text(WireNameOf(scheme));
    text += "://" + host;
    if (port != 0) text += ":" + std::to_string(port);
    return text + folder + EncodePathSegment(name);
}

std::string Destination::HostFolder() const {
    // Cuts the three characters of "/~/": "/~/site/" gives "site/", and "/~/" alone gives "".
    if (scheme == Scheme::Sftp && folder.starts_with("/~/")) return Decode(folder.substr(3));
    return Decode(folder);
}

} // namespace veldra::upload
