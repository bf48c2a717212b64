// The upload run: what to send, in which order, with the journal and the retries.
#include "upload/Upload.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/RegionalSettings.h"
#include "platform/TextFile.h"
#include "publish/run/OutputFolder.h"
#include "publish/run/PublishedRecord.h"
#include "upload/Credentials.h"
#include "upload/UploadRecord.h"

namespace veldra::upload {

namespace fs = std::filesystem;

namespace {

// The page that links every sheet: it goes after them, so that it never links one not there yet.
constexpr std::string_view kIndexPage = "ZRepIndex.htm";
// A transfer is tried this often, each time after the first on a fresh connection.
constexpr int kAttempts = 3;

struct Sending {
    std::string name;
    SentFile file;
    std::string temporary; // on the host; empty for WebDAV and S3, which take the name whole
    bool resume = false;
};

std::string Grouped(std::uint64_t number) {
    const std::string digits = std::to_string(number);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

std::string Bytes(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    char text[32];
    const char* unit = "KB";
    double value = static_cast<double>(bytes) / 1024;
    if (value >= 1024) value /= 1024, unit = "MB";
    if (value >= 1024) value /= 1024, unit = "GB";
    std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, unit);
    return text;
}

PublishedRecord ReadPublished(const fs::path& folder) {
    std::ifstream in(folder / kPublishedRecordName, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    std::optional<PublishedRecord> record = PublishedRecord::Parse(text.str());
    if (!record)
        throw Failure("Nothing to upload: " + std::string(kPublishedRecordName) +
                      ", the record of what was published, is missing or damaged");
    return std::move(*record);
}

// Big files first, the largest first; then the rest by name, the index last.
void Order(std::vector<Sending>& sendings) {
    const auto rank = [](const Sending& s) { return s.file.size >= kBigFile ? 0 : s.name == kIndexPage ? 2 : 1; };
    std::stable_sort(sendings.begin(), sendings.end(), [&](const Sending& a, const Sending& b) {
        if (rank(a) != rank(b)) return rank(a) < rank(b);
        return rank(a) == 0 && a.file.size > b.file.size;
    });
}

} // namespace

UploadCounts Upload(const fs::path& folder, const UploadOptions& options) {
    const Destination& destination = options.destination;
    const PublishedRecord published = ReadPublished(folder);
    UploadBook book(folder, destination);
    UploadState state = book.Load();
    const bool named = !destination.IsHttp(); // sent under a temporary name, then renamed

    UploadCounts counts;
    UploadProgress progress;
    std::vector<Sending> sendings;
    for (const auto& [name, file] : published.files) {
        const SentFile local{file.size, file.hash};
        const auto sent = state.sent.find(name);
        if (!options.all && sent != state.sent.end() && sent->second == local) {
            ++counts.unchanged;
            continue;
        }
        Sending sending{name, local, {}, false};
        const auto started = state.started.find(name);
        if (named && local.size >= kBigFile && started != state.started.end() && started->second.file == local) {
            sending.temporary = started->second.temporary; // a killed run's: resumed
            sending.resume = true;
            state.started.erase(started);
        } else if (named) {
            sending.temporary = TemporaryFileName();
            sending.resume = local.size >= kBigFile;
        }
        progress.byteTotal += local.size;
        sendings.push_back(std::move(sending));
    }
    Order(sendings);
    std::vector<std::string> removals;
    for (const auto& [name, file] : state.sent)
        if (!published.files.contains(name)) removals.push_back(name);
    std::vector<std::string> leftovers; // temporary files of killed runs, not resumed
    for (const auto& [name, started] : state.started) leftovers.push_back(started.temporary);
    progress.fileTotal = sendings.size() + removals.size();
    if (sendings.empty() && removals.empty() && leftovers.empty()) {
        book.Finish(state);
        return counts;
    }

    const Credentials credentials = CredentialsFor(destination, options.passwordFile);
    const OutputFolder output(folder);
    const auto sendingBytes = [&](std::uint64_t bytesOfFile) {
        if (!options.progress) return;
        UploadProgress now = progress;
        now.bytes += bytesOfFile;
        options.progress(now);
    };
    std::unique_ptr<HostSession> session;
    // Runs a step, again on a fresh connection when it fails, then fails with the last message.
    const auto withRetries = [&](const auto& step) {
        for (int attempt = 1;; ++attempt) {
            if (!session) {
                session = std::make_unique<HostSession>(destination, credentials, options.trust, options.trace,
                                                        sendingBytes);
            }
            try {
                step(*session);
                return;
            } catch (const TransferFailure& failure) {
                counts.connections += session->Connections();
                session.reset();
                if (failure.Final() || attempt == kAttempts) throw Failure(failure.what());
            }
        }
    };
    const auto hostName = [&](const std::string& name) { return ToUtf8(name, Regional().codePage); };

    for (const Sending& sending : sendings) {
        const fs::path local = output.PathOf(sending.name);
        if (named) book.Started(sending.name, {sending.temporary, sending.file});
        const bool replacing = state.sent.contains(sending.name);
        withRetries([&](HostSession& host) {
            host.Send(local, hostName(sending.name), sending.file.size, sending.temporary, sending.resume,
                      replacing);
        });
        book.Sent(sending.name, sending.file);
        state.sent[sending.name] = sending.file;
        state.started.erase(sending.name);
        ++counts.sent;
        counts.bytes += sending.file.size;
        ++progress.files;
        progress.bytes += sending.file.size;
        if (options.progress) options.progress(progress);
    }
    for (const std::string& name : removals) {
        withRetries([&](HostSession& host) { host.Remove(hostName(name)); });
        book.Removed(name);
        state.sent.erase(name);
        ++counts.removed;
        ++progress.files;
        if (options.progress) options.progress(progress);
    }
    for (const std::string& temporary : leftovers)
        withRetries([&](HostSession& host) { host.RemoveQuietly(temporary); });
    state.started.clear();
    if (session) counts.connections += session->Connections();
    book.Finish(state);
    return counts;
}

std::string UploadLine(const UploadProgress& progress) {
    const std::uint64_t percent = progress.byteTotal == 0 ? 100 : progress.bytes * 100 / progress.byteTotal;
    return Grouped(progress.files) + " of " + Grouped(progress.fileTotal) + " files, " + Bytes(progress.bytes) +
           " of " + Bytes(progress.byteTotal) + " (" + std::to_string(percent) + "%)";
}

std::string UploadSummary(const UploadCounts& counts, const Destination& destination) {
    return "sent " + Grouped(counts.sent) + (counts.sent == 1 ? " file (" : " files (") + Bytes(counts.bytes) +
           "), removed " + Grouped(counts.removed) + ", " + Grouped(counts.unchanged) + " unchanged, to " +
           destination.Display();
}

} // namespace veldra::upload
