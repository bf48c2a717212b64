// The upload record's form and the journal.
#include "upload/UploadRecord.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/Failure.h"
#include "platform/FileName.h"
#include "platform/TextFile.h"

namespace veldra::upload {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kVersionLine = "veldra-uploaded 1";
constexpr std::string_view kEnd = "end ";

std::optional<std::uint64_t> NumberOf(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Splits off `count` fields separated by single blanks; the rest is the last field (a name).
bool SplitFields(std::string_view line, std::size_t count, std::vector<std::string_view>& fields) {
    fields.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos) return false;
        fields.push_back(line.substr(0, blank));
        line.remove_prefix(blank + 1);
    }
    if (line.empty()) return false;
    fields.push_back(line);
    return true;
}

std::string FileLine(char kind, const SentFile& file, std::string_view name) {
    std::string line(1, kind);
    line += ' ' + std::to_string(file.size) + ' ';
    file.hash.AppendHex(line);
    line += ' ';
    line += name;
    line += '\n';
    return line;
}

// "F size hash name": nothing when the line is not of that form.
std::optional<std::pair<std::string, SentFile>> ParseFileLine(std::string_view line) {
    std::vector<std::string_view> fields;
    if (!SplitFields(line.substr(2), 2, fields)) return std::nullopt;
    const auto size = NumberOf(fields[0]);
    const auto hash = Hash128::FromHex(fields[1]);
    if (!size || !hash) return std::nullopt;
    return std::pair{std::string(fields[2]), SentFile{*size, *hash}};
}

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    return text.str();
}

} // namespace

std::string RecordText(const UploadState& state, std::string_view destination) {
    std::string text(kVersionLine);
    text += "\nD ";
    text += destination;
    text += '\n';
    for (const auto& [name, file] : state.sent) text += FileLine('F', file, name);
    const Hash128 hash = HashOf(text);
    text += kEnd;
    hash.AppendHex(text);
    text += '\n';
    return text;
}

std::optional<UploadState> ParseRecord(std::string_view text, std::string_view destination) {
    if (!text.ends_with('\n')) return std::nullopt;
    const std::size_t last = text.rfind('\n', text.size() - 2);
    if (last == std::string_view::npos) return std::nullopt;
    const std::string_view body = text.substr(0, last + 1);
    const std::string_view end = text.substr(last + 1, text.size() - last - 2);
    if (!end.starts_with(kEnd) || Hash128::FromHex(end.substr(kEnd.size())) != HashOf(body)) return std::nullopt;
    const std::string head = std::string(kVersionLine) + "\nD " + std::string(destination) + "\n";
    if (!body.starts_with(head)) return std::nullopt;
    UploadState state;
    for (std::string_view rest = body.substr(head.size()); !rest.empty();) {
        const std::size_t newline = rest.find('\n');
        const std::string_view line = rest.substr(0, newline);
        rest.remove_prefix(newline + 1);
        const auto file = line.starts_with("F ") ? ParseFileLine(line) : std::nullopt;
        if (!file) return std::nullopt;
        state.sent.insert_or_assign(state.sent.end(), file->first, file->second);
    }
    return state;
}

UploadBook::UploadBook(const fs::path& folder, const Destination& destination)
    : destination_(destination.Display()) {
    const std::string name = ".veldra-upload-" + HashOf(destination_).Hex().substr(0, 16);
    record_ = folder / name;
    journal_ = folder / (name + ".journal");
}

UploadBook::~UploadBook() {
    if (journalFile_) std::fclose(journalFile_);
}

UploadState UploadBook::Load() const {
    UploadState state = ParseRecord(ReadWhole(record_), destination_).value_or(UploadState{});
    // The journal's lines in order; a line cut short by a kill is the last and is left out.
    const std::string journal = ReadWhole(journal_);
    std::vector<std::string_view> fields;
    for (std::string_view rest = journal; rest.find('\n') != std::string_view::npos;) {
        const std::size_t newline = rest.find('\n');
        const std::string_view line = rest.substr(0, newline);
        rest.remove_prefix(newline + 1);
        if (line.starts_with("F ")) {
            if (const auto file = ParseFileLine(line)) {
                state.sent[file->first] = file->second;
                state.started.erase(file->first);
            }
        } else if (line.starts_with("R ") && line.size() > 2) {
            state.sent.erase(std::string(line.substr(2)));
        } else if (line.starts_with("S ") && SplitFields(line.substr(2), 3, fields)) {
            const auto size = NumberOf(fields[1]);
            const auto hash = Hash128::FromHex(fields[2]);
            if (size && hash) state.started[std::string(fields[3])] = {std::string(fields[0]), {*size, *hash}};
        }
    }
    return state;
}

void UploadBook::Append(const std::string& line) {
    if (!journalFile_) {
#ifdef _WIN32
        journalFile_ = _wfopen(journal_.c_str(), L"ab");
#else
        journalFile_ = std::fopen(journal_.c_str(), "ab");
#endif
        if (!journalFile_) throw Failure("Cannot create file " + NameOfPath(journal_.filename()));
    }
    if (std::fwrite(line.data(), 1, line.size(), journalFile_) != line.size() || std::fflush(journalFile_) != 0)
        throw Failure("Stream write error");
}

void UploadBook::Started(const std::string& name, const StartedFile& file) {
    std::string line = "S " + file.temporary + " " + std::to_string(file.file.size) + " ";
    file.file.hash.AppendHex(line);
    Append(line + " " + name + "\n");
}

void UploadBook::Sent(const std::string& name, const SentFile& file) {
    Append(FileLine('F', file, name));
}

void UploadBook::Removed(const std::string& name) {
    Append("R " + name + "\n");
}

void UploadBook::Finish(const UploadState& state) {
    SaveFileAtomically(record_, RecordText(state, destination_), NameOfPath(record_.filename()));
    if (journalFile_) std::fclose(journalFile_), journalFile_ = nullptr;
    std::error_code error;
    fs::remove(journal_, error);
}

} // namespace veldra::upload
