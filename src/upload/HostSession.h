// One connection to the host, on libcurl: files sent under a temporary name and put in place, files
// removed. Every scheme goes through here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "upload/Credentials.h"
#include "upload/Destination.h"

namespace veldra::upload {

struct TrustOptions {
    std::optional<std::filesystem::path> caCertificate; // --cacert: a host's own certificate, trusted too
    std::optional<std::filesystem::path> knownHosts;    // SFTP: else ~/.ssh/known_hosts
    std::string hostKeySha256;                          // SFTP: a pinned key ("SHA256:..." or the base64)
    std::optional<std::filesystem::path> sshKey;        // SFTP: else the agent and ~/.ssh's keys
};

// A transfer the host did not take: the message names the file, the host and the server's answer.
// Retrying on a fresh connection may help (not so a refused host key or certificate: Final).
class TransferFailure : public std::runtime_error {
public:
    TransferFailure(const std::string& message, bool final) : std::runtime_error(message), final_(final) {}
    bool Final() const { return final_; }

private:
    bool final_;
};

// Hides what is secret in a line of libcurl's trace: FTP's PASS, HTTP's Authorization headers and the
// password itself wherever it stands.
std::string WithoutSecrets(std::string_view line, std::string_view password);

// The SHA-256 fingerprint of an SSH host key as OpenSSH shows it: "SHA256:" and unpadded base64.
std::string HostKeyFingerprint(std::string_view key);

class HostSession {
public:
    using Trace = std::function<void(std::string_view line)>;       // a line of the trace, secrets hidden
    using Sending = std::function<void(std::uint64_t bytesOfFile)>; // bytes of the file in hand sent
    HostSession(const Destination& destination, const Credentials& credentials, const TrustOptions& trust,
                Trace trace, Sending sending);
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // Sends the local file under the temporary name and renames it to name; with resume, continues a
    // temporary file that an earlier run left, from the size the host says it has. The size on the host
    // is checked before it is put in place. replacing: the host has the file as the system sent it.
    void Send(const std::filesystem::path& local, const std::string& name, std::uint64_t size,
              const std::string& temporary, bool resume, bool replacing);
    // Removes a file; one that is not there is no failure.
    void Remove(const std::string& name);
    // Removes a temporary file an earlier run left, if it is there; failures are left unsaid.
    void RemoveQuietly(const std::string& name);
    // The connections this session opened (logins).
    long Connections() const { return connections_; }
    // The SHA-256 of an empty body, in hex.
    static constexpr std::string_view kNoBodySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

private:
    // bodySha256: the body's hash, which S3 takes in a header of every request.
    void PrepareRequest(const std::string& url, std::string_view bodySha256 = kNoBodySha256);
    void Perform(const std::string& name, const std::string& action);
    std::optional<std::uint64_t> SizeOnHost(const std::string& name);
    void Commands(const std::vector<std::string>& commands, const std::string& name, const std::string& action);
    std::vector<std::string> RenameCommands(const std::string& from, const std::string& to, bool removeFirst) const;
    void MakeFolders();
    // An HTTP request without a body (MKCOL, DELETE); the status alsoFine is no failure.
    void BodilessRequest(const std::string& url, const char* method, const std::string& name,
                         const std::string& action, long alsoFine);
    std::string Quoted(const std::string& name) const;
    std::filesystem::path KnownHostsFile() const;

    Destination destination_;
    Credentials credentials_;
    TrustOptions trust_;
    Trace trace_;
    Sending sending_;
    void* curl_ = nullptr;
    void* headers_ = nullptr; // the HTTP headers of the request in hand (a curl_slist)
    long connections_ = 0;
    // Of the request in hand.
    char errorText_[256] = {}; // libcurl's message (CURL_ERROR_SIZE)
    std::string lastAnswer_;   // the server's last answer line
    std::string hostKeyProblem_;
    long lastStatus_ = 0;      // HTTP's status
    int lastCode_ = 0;         // libcurl's code
    std::uint64_t sentBefore_ = 0; // of a file resumed: the bytes the host had
    friend struct SessionCallbacks;
};

} // namespace veldra::upload
