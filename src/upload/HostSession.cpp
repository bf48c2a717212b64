// The host connection on libcurl.
#include "upload/HostSession.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include <curl/curl.h>

#include "platform/FileName.h"
#include "upload/Sha256.h"

namespace veldra::upload {

namespace fs = std::filesystem;

namespace {

// Sends, measures, renames and removes files on one host through a single libcurl handle, which is
// reused so that the connection can stay open. Each request goes the same way: PrepareRequest
// clears the handle and the results of the last request, the caller adds its own options, and
// Perform runs it and throws TransferFailure if it fails. The callbacks leave the server's last
// answer and any host key problem in the session, where Perform finds them for its message.
// Callers that can live with a certain failure catch it and look at the last code or status.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes make four letters, and a shorter last group makes one letter more than it has bytes.
// A SHA-256 digest of 32 bytes gives 10 * 4 + 3 = 43 letters, with no "=" at the end, as ssh
// prints fingerprints.
std::string Base64Unpadded(const std::uint8_t* bytes, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; i += 3) {
        // Missing bytes count as zero bits: the single byte 0x4D gives n = 0x4D0000, whose first
        // two groups are 19 and 16, "TQ".
        const std::uint32_t n = (bytes[i] << 16) | (i + 1 < size ? bytes[i + 1] << 8 : 0) | (i + 2 < size ? bytes[i + 2] : 0);
        text += kBase64[(n >> 18) & 63];
        text += kBase64[(n >> 12) & 63];
        if (i + 1 < size) text += kBase64[(n >> 6) & 63];
        if (i + 2 < size) text += kBase64[n & 63];
    }
    return text;
}

// Characters outside the alphabet, such as "=" and line breaks, are skipped, and bits left over at
// the end that make no whole byte are dropped.
std::string Base64Decoded(std::string_view text) {
    std::string bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const char* place = std::strchr(kBase64, c);
        // strchr finds the closing zero of kBase64 as well, so a zero character has to be ruled
        // out by itself.
        if (c == '\0' || !place) continue;
        bits = (bits << 6) | static_cast<std::uint32_t>(place - kBase64);
        // count is the number of bits not yet written. Two letters bring 12: the upper 8 become a
        // byte and 4 wait for the next letter. Older bits shifted out of the top are already
        // written.
        if ((count += 6) >= 8) bytes += static_cast<char>((bits >> (count -= 8)) & 0xff);
    }
    return bytes;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    // The loop below reads text up to the prefix's length, so a shorter text must be turned away
    // first.
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Owns a list of commands. libcurl keeps just the pointer it is given, so the object must outlive
// the Perform that uses it; copying is ruled out because two owners would free the same list.
struct CurlList {
    curl_slist* list = nullptr;
    CurlList() = default;
    CurlList(const CurlList&) = delete;
    CurlList& operator=(const CurlList&) = delete;
    ~CurlList() { curl_slist_free_all(list); }
    void Add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

void InitializeOnce() {
    static std::once_flag once;
    // The global setup must be done once before the first handle, even when several threads open
    // sessions at the same time.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The local file a transfer reads, from where the host's copy ends.
struct LocalFile {
    // Send opens it and keeps it for all tries of one file; Read and Seek work on this stream.
    std::ifstream in;
    std::uint64_t from = 0;
};

} // namespace

std::string WithoutSecrets(std::string_view line, std::string_view password) {
    std::string text(line);
    // The whole line goes, whatever the password is: what follows PASS is the password as it was
    // sent.
    if (StartsWithIgnoringCase(text, "PASS ")) return "PASS ****";
    for (const std::string_view header : {"Authorization:", "Proxy-Authorization:"})
        if (StartsWithIgnoringCase(text, header)) return std::string(header) + " ****";
    // An empty password would be found at every place, and the loop would never end.
    if (!password.empty()) {
        // The search goes on behind the four stars, so a password that is itself "*" does not
        // match its own replacement again.
        for (std::size_t at = text.find(password); at != std::string::npos; at = text.find(password, at + 4))
            text.replace(at, password.size(), "****");
    }
    return text;
}

std::string HostKeyFingerprint(std::string_view key) {
    // Takes the key's raw bytes; a key in base64 has to be decoded first, as KnownHost does.
    const Sha256::Digest digest = Sha256Of(key);
    return "SHA256:" + Base64Unpadded(digest.data(), digest.size());
}

// libcurl's callbacks, as friends of the session.
struct SessionCallbacks {
    static int Debug(CURL*, curl_infotype type, char* data, std::size_t size, void* context) {
        auto& session = *static_cast<HostSession*>(context);
        // File contents and TLS records are left out. A debug callback must return 0 in any case.
        if (type != CURLINFO_TEXT && type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) return 0;
        std::string_view text(data, size);
        // One call may bring several lines, and the data has no closing zero, so it is cut by its
        // size. The last line may lack its line break; then npos takes what is left.
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            if (line.ends_with('\r')) line.remove_suffix(1);
            if (line.empty()) continue;
            // A server's answer: an FTP reply or an HTTP status line.
            if (type == CURLINFO_HEADER_IN &&
                (line.starts_with("HTTP/") || (line.size() > 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                                               std::isdigit(static_cast<unsigned char>(line[1])) &&
                                               std::isdigit(static_cast<unsigned char>(line[2])))))
                session.lastAnswer_ = WithoutSecrets(line, session.credentials_.password);
            // The trace gets the lines after the same masking as the answer kept for messages.
            if (session.trace_) {
                const char* mark = type == CURLINFO_TEXT ? "* " : type == CURLINFO_HEADER_IN ? "< " : "> ";
                session.trace_(mark + WithoutSecrets(line, session.credentials_.password));
            }
        }
        return 0;
    }
    static std::size_t Read(char* buffer, std::size_t size, std::size_t count, void* context) {
        auto& file = *static_cast<LocalFile*>(context);
        file.in.read(buffer, static_cast<std::streamsize>(size * count));
        // A read error is not the end of the file: returning the bytes so far would let a
        // shortened file pass as complete. At the real end gcount is 0, which tells libcurl there
        // is no more.
        if (file.in.bad()) return CURL_READFUNC_ABORT;
        return static_cast<std::size_t>(file.in.gcount());
    }
    static int Seek(void* context, curl_off_t offset, int origin) {
        auto& file = *static_cast<LocalFile*>(context);
        if (origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
        // After a read to the end the stream is in a failed state, and seekg would do nothing
        // until that is cleared.
        file.in.clear();
        file.in.seekg(offset);
        return file.in ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
    }
    // Any count other than the one handed in would make libcurl stop the transfer.
    static std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }
    static int Progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
        auto& session = *static_cast<HostSession*>(context);
        // libcurl counts this request's bytes, so the part already on the host is added: resumed
        // at 1000 with 200 sent, the report is 1200.
        if (session.sending_) session.sending_(session.sentBefore_ + static_cast<std::uint64_t>(sent));
        return 0;
    }
    // A pinned SFTP host key.
    static int PinnedKey(void* context, int, const char* key, std::size_t length) {
        auto& session = *static_cast<HostSession*>(context);
        const std::string fingerprint = HostKeyFingerprint(std::string_view(key, length));
        std::string pin = session.trust_.hostKeySha256;
        // The fingerprint may be given with or without "SHA256:" and its "=" padding; both are
        // taken off to match the form HostKeyFingerprint makes.
        if (pin.starts_with("SHA256:")) pin.erase(0, 7);
        while (pin.ends_with('=')) pin.pop_back();
        if (fingerprint == "SHA256:" + pin) return CURLKHMATCH_OK;
        // Kept for Perform to throw, as an exception must not pass through libcurl's own code.
        session.hostKeyProblem_ = "The host key of " + session.destination_.host + " is " + fingerprint +
                                  ", not the one given with --host-key-sha256: compare it with the host's panel";
        return CURLKHMATCH_MISMATCH;
    }
    // An SFTP host key looked up in known_hosts.
    static int KnownHost(CURL*, const curl_khkey*, const curl_khkey* found, curl_khmatch match, void* context) {
        auto& session = *static_cast<HostSession*>(context);
        // Anything but a match is refused below, an unknown host too: nobody is asked, and the
        // known hosts file is not written.
        if (match == CURLKHMATCH_OK) return CURLKHSTAT_FINE;
        // A length of 0 means that the key comes as base64 text ending in a zero; otherwise it is
        // raw bytes of that length.
        const std::string key = found->len > 0 ? std::string(found->key, found->len) : Base64Decoded(found->key);
        const std::string fingerprint = HostKeyFingerprint(key);
        const std::string file = NameOfPath(session.KnownHostsFile());
        session.hostKeyProblem_ =
            match == CURLKHMATCH_MISMATCH
                ? "The host key of " + session.destination_.host + " has changed: it is now " + fingerprint +
                      ", not the one in " + file + ". If the host's panel shows this one, replace its line there"
                : "The host key of " + session.destination_.host + " is not in " + file + ": it is " + fingerprint +
                      ". Compare it with the host's panel, then add it there or give --host-key-sha256 " + fingerprint;
        return CURLKHSTAT_REJECT;
    }
};

HostSession::HostSession(const Destination& destination, const Credentials& credentials, const TrustOptions& trust,
                         Trace trace, Sending sending)
    : destination_(destination), credentials_(credentials), trust_(trust), trace_(std::move(trace)),
      sending_(std::move(sending)) {
    InitializeOnce();
    // This makes the handle only; the host is first reached by the first request.
    curl_ = curl_easy_init();
    if (!curl_) throw TransferFailure("Cannot start a connection to " + destination_.Display(), true);
}

HostSession::~HostSession() {
    // The handle goes first, since it may still point to the header list freed after it.
    curl_easy_cleanup(static_cast<CURL*>(curl_));
    curl_slist_free_all(static_cast<curl_slist*>(headers_));
}

fs::path HostSession::KnownHostsFile() const {
    // A file given wins over the user's own. Without a home folder the name is relative to the
    // current folder.
    if (trust_.knownHosts) return *trust_.knownHosts;
#ifdef _WIN32
    const wchar_t* home = _wgetenv(L"USERPROFILE");
    return home ? fs::path(home) / ".ssh" / "known_hosts" : fs::path("known_hosts");
#else
    const char* home = std::getenv("HOME");
    return home ? fs::path(home) / ".ssh" / "known_hosts" : fs::path("known_hosts");
#endif
}

// Every request sets all of its options anew; the connection stays open between them.
void HostSession::PrepareRequest(const std::string& url, std::string_view bodySha256) {
    CURL* curl = static_cast<CURL*>(curl_);
    // This drops every option but keeps open connections. It also clears pointers to the last
    // request's command list and local file, which are gone by now.
    curl_easy_reset(curl);
    // Cleared before each request, because callers choose their next step by these values and must
    // not see those of an earlier one.
    errorText_[0] = '\0';
    lastAnswer_.clear();
    hostKeyProblem_.clear();
    sentBefore_ = 0;
    lastStatus_ = 0;
    lastCode_ = 0;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // libcurl writes here during the transfer, so the buffer is the session's own and not a local
    // one.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText_);
    // Keeps libcurl from using signals for its timeouts, which do not go well with threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L); // through Debug, for the answers and the trace
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &SessionCallbacks::Debug);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, this);
    // Without a write function libcurl would print answer bodies to standard output.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &SessionCallbacks::Discard);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L); // a host that stops answering for a minute
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    if (!credentials_.user.empty()) curl_easy_setopt(curl, CURLOPT_USERNAME, credentials_.user.c_str());
    if (!credentials_.password.empty()) curl_easy_setopt(curl, CURLOPT_PASSWORD, credentials_.password.c_str());
    // Certificates are always checked; --cacert adds none of the system's, it names the one to trust.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 has the certificate's name compared with the host's, beside the check of its signer above.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (trust_.caCertificate) curl_easy_setopt(curl, CURLOPT_CAINFO, NameOfPath(*trust_.caCertificate).c_str());
#ifdef _WIN32
    // Windows' TLS (Schannel) refuses a certificate whose revocation it cannot look up, as a host's own
    // certificate given with --cacert has no list of revoked ones; one known to be revoked is still refused.
    curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
#endif
    // A value of 0, or text that is no number, sets no limit.
    if (const char* speed = std::getenv("VELDRA_UPLOAD_MAX_SPEED")) // the tests' slow host
        curl_easy_setopt(curl, CURLOPT_MAX_SEND_SPEED_LARGE, static_cast<curl_off_t>(std::atoll(speed)));
    switch (destination_.scheme) {
    case Scheme::Sftp:
        curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR));
        // Password logins are offered only when there is a password; a key or the agent may be
        // tried in either case.
        curl_easy_setopt(curl, CURLOPT_SSH_AUTH_TYPES,
                         static_cast<long>(CURLSSH_AUTH_PUBLICKEY | CURLSSH_AUTH_AGENT |
                                           (credentials_.password.empty() ? 0 : CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD)));
        if (trust_.sshKey) {
            curl_easy_setopt(curl, CURLOPT_SSH_PRIVATE_KEYFILE, NameOfPath(*trust_.sshKey).c_str());
            // The public key beside it, as ssh takes it: libssh2 on mbedTLS (Windows' build) derives
            // only an RSA key's from the private key.
            fs::path publicKey = *trust_.sshKey;
            publicKey += ".pub";
            if (std::error_code error; fs::is_regular_file(publicKey, error))
                curl_easy_setopt(curl, CURLOPT_SSH_PUBLIC_KEYFILE, NameOfPath(publicKey).c_str());
        }
        // A fingerprint given replaces the known hosts file altogether; the two are not combined.
        if (!trust_.hostKeySha256.empty()) {
            curl_easy_setopt(curl, CURLOPT_SSH_HOSTKEYFUNCTION, &SessionCallbacks::PinnedKey);
            curl_easy_setopt(curl, CURLOPT_SSH_HOSTKEYDATA, this);
        } else {
            curl_easy_setopt(curl, CURLOPT_SSH_KNOWNHOSTS, NameOfPath(KnownHostsFile()).c_str());
            curl_easy_setopt(curl, CURLOPT_SSH_KEYFUNCTION, &SessionCallbacks::KnownHost);
            curl_easy_setopt(curl, CURLOPT_SSH_KEYDATA, this);
        }
        break;
    case Scheme::Ftp:
    case Scheme::Ftps:
    case Scheme::PlainFtp:
        // TRY goes on without TLS when the server has none. ALL ends the request with
        // CURLE_USE_SSL_FAILED, which Perform treats as final.
        curl_easy_setopt(curl, CURLOPT_USE_SSL,
                         static_cast<long>(destination_.scheme == Scheme::PlainFtp ? CURLUSESSL_TRY : CURLUSESSL_ALL));
        // RETRY enters the folder again when making it fails, as another connection may have made
        // it in between.
        curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_RETRY));
        // vsftpd 3.0 fails uploads of more than about 100 KB over TLS 1.3 with "426 Failure reading
        // network stream"; TLS 1.2 is what FTP servers commonly speak.
        curl_easy_setopt(curl, CURLOPT_SSLVERSION,
                         static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
        break;
    case Scheme::Https:
    case Scheme::PlainHttp:
        if (!credentials_.password.empty()) curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        break;
    case Scheme::S3: {
        // For the region eu-central-1 this gives "aws:amz:eu-central-1:s3".
        const std::string signing = "aws:amz:" + destination_.region + ":s3";
        curl_easy_setopt(curl, CURLOPT_AWS_SIGV4, signing.c_str()); // copied by libcurl
        break;
    }
    }
    if (destination_.IsHttp()) {
        // No "Expect: 100-continue" wait before a body. S3 wants the body's hash in a header of every
        // request, which libcurl's signing leaves out and then signs: the host stores no body that
        // differs from what was hashed here.
        curl_slist_free_all(static_cast<curl_slist*>(headers_));
        // A header name with nothing after the colon tells libcurl to leave that header out.
        curl_slist* headers = curl_slist_append(nullptr, "Expect:");
        if (destination_.scheme == Scheme::S3)
            headers = curl_slist_append(headers, ("x-amz-content-sha256: " + std::string(bodySha256)).c_str());
        // libcurl does not copy the list, so the session holds it until the next HTTP request or
        // its own end.
        headers_ = headers;
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    }
}

std::string HostSession::Quoted(const std::string& name) const {
    if (destination_.IsFtp()) return name; // relative to the folder the transfer went to
    // SFTP commands get the whole path in quotes, with a backslash before a quote or a backslash:
    // a"b in /site/ becomes "/site/a\"b".
    std::string quoted = "\"";
    for (const char c : destination_.HostFolder() + name) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Runs what PrepareRequest and its caller have set up. The name and action are for the message
// alone. The last code and status are stored before anything is thrown, so a catch block can read
// them.
void HostSession::Perform(const std::string& name, const std::string& action) {
    CURL* curl = static_cast<CURL*>(curl_);
    const CURLcode code = curl_easy_perform(curl);
    long connects = 0;
    // Counts connections newly opened for this request: 0 when the open one was used again.
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
    connections_ += connects;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    lastStatus_ = status;
    lastCode_ = code;
    // To libcurl an HTTP answer such as 404 is a transfer that went well, so the status has to be
    // checked as well. For FTP and SFTP the code alone decides.
    if (code == CURLE_OK && (!destination_.IsHttp() || status < 400)) return;
    // Comes before the general message, since libcurl's own error would not show the fingerprint.
    if (!hostKeyProblem_.empty()) throw TransferFailure(hostKeyProblem_, true);
    std::string message = "Cannot " + action + " " + name + (action == "send" ? " to " : action == "remove" ? " from " : " on ") +
                          destination_.Display() + ": ";
    message += code != CURLE_OK ? (errorText_[0] ? std::string(errorText_) : curl_easy_strerror(code))
                                : std::string("refused");
    if (!lastAnswer_.empty()) message += " (the server answered \"" + lastAnswer_ + "\")";
    // Refused logins, certificates and access are final: the same request would be refused again.
    // The catch blocks in this class pass final failures on and do not take them for a missing
    // file.
    const bool final = code == CURLE_LOGIN_DENIED || code == CURLE_PEER_FAILED_VERIFICATION ||
                       code == CURLE_SSL_CACERT_BADFILE || code == CURLE_USE_SSL_FAILED ||
                       code == CURLE_REMOTE_ACCESS_DENIED || status == 401 || status == 403;
    throw TransferFailure(WithoutSecrets(message, credentials_.password), final);
}

// Gives nothing both for a file that is not there and for one whose size the host does not tell.
// Other failures are thrown, so a broken connection is not mistaken for a missing file.
std::optional<std::uint64_t> HostSession::SizeOnHost(const std::string& name) {
    PrepareRequest(destination_.UrlOf(name));
    CURL* curl = static_cast<CURL*>(curl_);
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    try {
        Perform(name, "look up");
    } catch (const TransferFailure& failure) {
        if (failure.Final() || (lastCode_ != CURLE_REMOTE_FILE_NOT_FOUND && lastCode_ != CURLE_FTP_COULDNT_RETR_FILE &&
                                lastStatus_ != 404))
            throw;
        return std::nullopt;
    }
    curl_off_t size = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
    // libcurl gives -1 when it knows no size.
    if (size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(size);
}

// A folder request with commands after it: the moves and removals of FTP and SFTP.
void HostSession::Commands(const std::vector<std::string>& commands, const std::string& name,
                           const std::string& action) {
    // The empty name makes this the folder's own URL, so an FTP session is inside the folder when
    // the commands come, and bare names work.
    PrepareRequest(destination_.UrlOf(""));
    CURL* curl = static_cast<CURL*>(curl_);
    // Must live until Perform returns.
    CurlList list;
    for (const std::string& command : commands) list.Add(command);
    // Asks for no listing of the folder; the commands are all that matters.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    // A refused command ends the request with CURLE_QUOTE_ERROR, which Send looks for, unless it
    // starts with "*".
    curl_easy_setopt(curl, CURLOPT_POSTQUOTE, list.list);
    Perform(name, action);
}

std::vector<std::string> HostSession::RenameCommands(const std::string& from, const std::string& to,
                                                     bool removeFirst) const {
    if (destination_.IsFtp()) {
        std::vector<std::string> commands;
        // The "*" lets libcurl go on when the removal fails, as it does when there is no such
        // file.
        if (removeFirst) commands.push_back("*DELE " + Quoted(to));
        // RNTO must follow RNFR directly: the server holds the old name for just the next command.
        commands.push_back("RNFR " + Quoted(from));
        commands.push_back("RNTO " + Quoted(to));
        return commands;
    }
    // OpenSSH's server renames onto no existing file, and libcurl offers no posix-rename@openssh.com.
    if (!removeFirst) return {"rename " + Quoted(from) + " " + Quoted(to)};
    return {"*rm " + Quoted(to), "rename " + Quoted(from) + " " + Quoted(to)};
}

void HostSession::MakeFolders() {
    std::string path;
    // Parents come first, since WebDAV makes no folder inside a missing one. For "/a/b/" the paths
    // are "/a/" and "/a/b/". The folder must end in "/": otherwise find would give npos, the path
    // would be empty and the loop would not end.
    for (std::size_t at = 1; at < destination_.folder.size(); at = path.size()) {
        path = destination_.folder.substr(0, destination_.folder.find('/', at) + 1);
        std::string url = destination_.UrlOf("");
        // UrlOf("") ends with the folder, so cutting its length leaves scheme, host and port.
        url.resize(url.size() - destination_.folder.size());
        BodilessRequest(url + path, "MKCOL", path, "make the folder", 405); // 405: there already
    }
}

void HostSession::BodilessRequest(const std::string& url, const char* method, const std::string& name,
                                  const std::string& action, long alsoFine) {
    PrepareRequest(url);
    CURL* curl = static_cast<CURL*>(curl_);
    // Replaces the HEAD that a request without a body would otherwise send.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    try {
        Perform(name, action);
    } catch (const TransferFailure&) {
        // When no answer came the status is 0, so a lost connection is still thrown.
        if (lastStatus_ != alsoFine) throw;
    }
}

// Takes one of three ways. HTTP puts the file straight under its name. A file sent without resume
// goes to the temporary name and is renamed in the same request. With resume, it is sent from
// where the host's part ends, its size is checked, and a request of its own renames it. In the
// last two the final name is touched only after the data has been sent.
void HostSession::Send(const fs::path& local, const std::string& name, std::uint64_t size,
                       const std::string& temporary, bool resume, bool replacing) {
    // FTP servers rename onto an existing file; SFTP's is removed first, where one is known to be there.
    const bool removeFirst = replacing && !destination_.IsFtp();
    CURL* curl = static_cast<CURL*>(curl_);
    const bool http = destination_.IsHttp();
    std::uint64_t from = 0;
    if (resume && !http) {
        // A part longer than the file cannot be its beginning, so sending starts at 0. Of a
        // 5000-byte file with 3000 bytes there, the last 2000 are sent.
        if (const std::optional<std::uint64_t> there = SizeOnHost(temporary); there && *there <= size) from = *there;
    }
    LocalFile file;
    file.in.open(local, std::ios::binary);
    if (!file.in) throw TransferFailure("Cannot read " + NameOfPath(local), true);
    std::string bodySha256(kNoBodySha256);
    if (destination_.scheme == Scheme::S3) {
        // The hash goes into a header, so the whole file is read once before the first byte is
        // sent. That leaves the stream at its end; put rewinds it.
        bodySha256 = HexOf(Sha256Of(file.in));
        if (file.in.bad()) throw TransferFailure("Cannot read " + NameOfPath(local), true);
    }
    const auto put = [&](bool withRename, std::uint64_t start) {
        // WebDAV and S3: a plain PUT under the name, which the servers write whole before it shows.
        PrepareRequest(destination_.UrlOf(http ? name : temporary), bodySha256);
        // put may run twice on the same stream, so each run clears its state and sets its
        // position.
        file.in.clear();
        file.in.seekg(static_cast<std::streamoff>(start));
        // After PrepareRequest, which sets it to 0.
        sentBefore_ = start;
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, &SessionCallbacks::Read);
        curl_easy_setopt(curl, CURLOPT_READDATA, &file);
        curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, &SessionCallbacks::Seek);
        curl_easy_setopt(curl, CURLOPT_SEEKDATA, &file);
        // The whole file's size even when resuming: libcurl takes off the part it skips.
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
        if (start > 0) curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(start));
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &SessionCallbacks::Progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        CurlList commands;
        if (withRename) {
            for (const std::string& command : RenameCommands(temporary, name, removeFirst))
                commands.Add(command);
            // Runs after the upload, so the temporary file has been sent before it takes its name.
            curl_easy_setopt(curl, CURLOPT_POSTQUOTE, commands.list);
        }
        Perform(name, "send");
    };
    if (http) {
        try {
            put(false, 0);
        } catch (const TransferFailure&) {
            // S3 has no folders to make, so a 409 from it means something else and is thrown.
            if (lastStatus_ != 409 || destination_.scheme == Scheme::S3) throw;
            MakeFolders(); // 409: the folder is not there yet
            put(false, 0);
        }
        return;
    }
    if (!resume) {
        try {
            put(true, 0);
            return;
        } catch (const TransferFailure& failure) {
            // CURLE_QUOTE_ERROR means that the data went through and a command after it was
            // refused, so the rename alone is tried again and the file is not sent twice.
            if (failure.Final() || lastCode_ != CURLE_QUOTE_ERROR) throw;
        }
        // Sent, not renamed: a server that renames onto no existing file, or a file there that the
        // system did not send.
        Commands(RenameCommands(temporary, name, true), name, "put in place");
        return;
    }
    // A big file: its size on the host checked before it takes the name (libcurl's own resume would
    // append the whole file when the size is not known).
    put(false, from);
    const std::optional<std::uint64_t> there = SizeOnHost(temporary);
    // A size the host does not tell also counts as different. The failure is not final and the
    // temporary file stays, so a later call with resume can go on from it.
    if (there != size)
        throw TransferFailure("Cannot send " + name + " to " + destination_.Display() + ": the host holds " +
                                  (there ? std::to_string(*there) : std::string("none")) + " of its " +
                                  std::to_string(size) + " bytes",
                              false);
    try {
        Commands(RenameCommands(temporary, name, removeFirst), name, "put in place");
    } catch (const TransferFailure& failure) {
        // Again only a refused command leads to the second try, this time with the old file
        // removed first.
        if (failure.Final() || lastCode_ != CURLE_QUOTE_ERROR) throw;
        Commands(RenameCommands(temporary, name, true), name, "put in place");
    }
}

void HostSession::Remove(const std::string& name) {
    if (destination_.IsHttp()) {
        BodilessRequest(destination_.UrlOf(name), "DELETE", name, "remove", 404); // 404: gone already
        return;
    }
    try {
        // Without a "*", so that a refused removal is seen here and can be told from a missing
        // file.
        Commands({(destination_.IsFtp() ? "DELE " : "rm ") + Quoted(name)}, name, "remove");
    } catch (const TransferFailure& failure) {
        // A file of 0 bytes still counts as there, since the test is for a size and not for its
        // value. If the lookup itself fails, that failure is thrown instead.
        if (failure.Final() || SizeOnHost(name)) throw; // not there: gone already
    }
}

void HostSession::RemoveQuietly(const std::string& name) {
    try {
        if (destination_.IsHttp()) {
            Remove(name);
        } else {
            // The "*" makes a missing file no failure, so no lookup is needed as in Remove.
            Commands({(destination_.IsFtp() ? "*DELE " : "*rm ") + Quoted(name)}, name, "remove");
        }
    } catch (const TransferFailure& failure) {
        // Passed on even here, because a refused login or certificate would stop the next request
        // too.
        if (failure.Final()) throw;
    }
}

} // namespace veldra::upload
