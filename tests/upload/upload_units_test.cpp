// The upload's own rules without a server: the URL, the password file, what a trace may show, the
// record of what was sent.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/Failure.h"
#include "upload/Credentials.h"
#include "upload/Destination.h"
#include "upload/HostSession.h"
#include "upload/Sha256.h"
#include "upload/Upload.h"
#include "upload/UploadRecord.h"

namespace veldra::upload {
namespace {

TEST(UploadDestination, UrlsAsTheyAreReadOrRefused) {
    struct Case {
        const char* url;
        bool allowPlain;
        const char* region;
        const char* display;  // nullptr: refused, with this text in the message
        const char* fileUrl;  // of "Z 1.htm"
        const char* hostFolder;
        const char* refusal;
    };
    const Case cases[] = {
        {"sftp://www@web.example.org/var/www/", false, "", "sftp://www@web.example.org/var/www/",
         "sftp://web.example.org/var/www/Z%201.htm", "/var/www/", nullptr},
        {"sftp://www@host:2222/~/site", false, "", "sftp://www@host:2222/~/site/", "sftp://host:2222/~/site/Z%201.htm",
         "site/", nullptr},
        {"ftp://u@host/www/", false, "", "ftp://u@host/www/", "ftp://host/www/Z%201.htm", "/www/", nullptr},
        {"ftps://u@host:990/", false, "", "ftps://u@host:990/", "ftps://host:990/Z%201.htm", "/", nullptr},
        {"https://u@[::1]:8443/dav/", false, "", "https://u@[::1]:8443/dav/", "https://[::1]:8443/dav/Z%201.htm",
         "/dav/", nullptr},
        {"s3://s3.example.org/bucket/site/", false, "eu-west-1", "s3://s3.example.org/bucket/site/",
         "https://s3.example.org/bucket/site/Z%201.htm", "/bucket/site/", nullptr},
        {"http://host/", true, "", "http://host/", "http://host/Z%201.htm", "/", nullptr},
        {"ftp://u:hunter2@host/", false, "", nullptr, nullptr, nullptr, "a password in the URL is refused"},
        {"http://host/", false, "", nullptr, nullptr, nullptr, "--allow-plain"},
        {"s3://host/bucket/", false, "", nullptr, nullptr, nullptr, "--s3-region"},
        {"s3://host/", false, "eu", nullptr, nullptr, nullptr, "names the bucket"},
        {"gopher://host/", false, "", nullptr, nullptr, nullptr, "unknown scheme"},
        {"sftp://host:99999/", false, "", nullptr, nullptr, nullptr, "a bad port"},
        {"sftp://host/a/../../etc/", false, "", nullptr, nullptr, nullptr, ".."},
        {"https://host/?x=1", false, "", nullptr, nullptr, nullptr, "query"},
        {"host/path", false, "", nullptr, nullptr, nullptr, "not a URL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        if (!c.display) {
            try {
                ParseDestination(c.url, c.allowPlain, c.region);
                ADD_FAILURE() << "not refused";
            } catch (const Failure& failure) {
                EXPECT_NE(std::string(failure.what()).find(c.refusal), std::string::npos) << failure.what();
                EXPECT_EQ(std::string(failure.what()).find("hunter2"), std::string::npos);
            }
            continue;
        }
        const Destination destination = ParseDestination(c.url, c.allowPlain, c.region);
        EXPECT_EQ(destination.Display(), c.display);
        EXPECT_EQ(destination.UrlOf("Z 1.htm"), c.fileUrl);
        EXPECT_EQ(destination.HostFolder(), c.hostFolder);
    }
    EXPECT_EQ(ParseDestination("ftp://u@h/", true, "").scheme, Scheme::PlainFtp);
    EXPECT_EQ(ParseDestination("ftp://u@h/", false, "").scheme, Scheme::Ftp);
}

TEST(UploadCredentials, PasswordFileEntries) {
    const std::string text = "# ours\n"
                             "machine other login a password wrong\n"
                             "machine web.example.org login www password \"with space\"\n"
                             "machine web.example.org login admin password second\n"
                             "default login anon password guest\n";
    const auto www = FindInPasswordFile(text, "web.example.org", "");
    ASSERT_TRUE(www);
    EXPECT_EQ(www->user, "www");
    EXPECT_EQ(www->password, "with space");
    const auto admin = FindInPasswordFile(text, "web.example.org", "admin");
    ASSERT_TRUE(admin);
    EXPECT_EQ(admin->password, "second");
    const auto fallback = FindInPasswordFile(text, "elsewhere", "");
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->user, "anon");
    EXPECT_FALSE(FindInPasswordFile("machine a login b password c\n", "z", ""));
}

TEST(UploadTrace, SecretsAreHidden) {
    EXPECT_EQ(WithoutSecrets("PASS hunter2", "hunter2"), "PASS ****");
    EXPECT_EQ(WithoutSecrets("pass hunter2", ""), "PASS ****");
    EXPECT_EQ(WithoutSecrets("Authorization: Basic dTpodW50ZXIy", ""), "Authorization: ****");
    EXPECT_EQ(WithoutSecrets("authorization: AWS4-HMAC-SHA256 Credential=x", ""), "Authorization: ****");
    EXPECT_EQ(WithoutSecrets("Proxy-Authorization: Basic x", ""), "Proxy-Authorization: ****");
    EXPECT_EQ(WithoutSecrets("530 hunter2 refused for hunter2", "hunter2"), "530 **** refused for ****");
    EXPECT_EQ(WithoutSecrets("USER www", "hunter2"), "USER www");
}

TEST(UploadTrace, HostKeyFingerprintsAsOpenSshShowsThem) {
    EXPECT_EQ(HostKeyFingerprint(""), "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
    EXPECT_EQ(HostKeyFingerprint("abc"), "SHA256:ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0");
}

// FIPS 180-4's examples; a body given in pieces, across the 64-byte blocks, as given whole.
TEST(UploadSha256, KnownHashesWholeAndInPieces) {
    EXPECT_EQ(HexOf(Sha256Of("")), HostSession::kNoBodySha256);
    EXPECT_EQ(HexOf(Sha256Of("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(HexOf(Sha256Of(twoBlocks)), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    std::istringstream million(std::string(1000000, 'a'));
    EXPECT_EQ(HexOf(Sha256Of(million)), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    for (const std::size_t piece : {1, 7, 63, 64, 65}) {
        Sha256 hash;
        for (std::size_t at = 0; at < twoBlocks.size(); at += piece) hash.Update(twoBlocks.substr(at, piece));
        EXPECT_EQ(HexOf(hash.Finish()), HexOf(Sha256Of(twoBlocks))) << piece;
    }
}

TEST(UploadRecord, KeepsWhatWasSentForItsDestinationOnly) {
    UploadState state;
    state.sent["ZRepIndex.htm"] = {900, HashOf("index")};
    state.sent["Z A.htm"] = {10, HashOf("a")};
    const std::string text = RecordText(state, "sftp://www@host/site/");
    const auto read = ParseRecord(text, "sftp://www@host/site/");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->sent, state.sent);
    EXPECT_FALSE(ParseRecord(text, "sftp://www@host/other/"));
    std::string damaged = text;
    damaged[damaged.find("900")] = '8';
    EXPECT_FALSE(ParseRecord(damaged, "sftp://www@host/site/"));
    EXPECT_FALSE(ParseRecord(text.substr(0, text.size() - 3), "sftp://www@host/site/"));
}

TEST(UploadSummary, CountsInOneLine) {
    const Destination destination = ParseDestination("sftp://www@host/site/", false, "");
    EXPECT_EQ(UploadSummary({12, 3, 20003, 48 * 1024, 1}, destination),
              "sent 12 files (48 KB), removed 3, 20,003 unchanged, to sftp://www@host/site/");
    EXPECT_EQ(UploadSummary({1, 0, 0, 500, 1}, destination),
              "sent 1 file (500 bytes), removed 0, 0 unchanged, to sftp://www@host/site/");
    EXPECT_EQ(UploadLine({3, 40, 1536 * 1024, 3 * 1024 * 1024}), "3 of 40 files, 1.5 MB of 3.0 MB (50%)");
}

} // namespace
} // namespace veldra::upload
