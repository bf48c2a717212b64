// The upload record's form and the journal.
#include "upload/UploadRecord.h"

#include <charconv>
#include <fstream>
#include <sstream>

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

// Takes the field up to the next blank off the front of a line; nothing when no blank follows it (the
// last field is a name, which may hold blanks, and is what remains).
std::optional<std::string_view> TakeField(std::string_view& rest) {
    const std::size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const std::string_view field = rest.substr(0, blank);
    rest.remove_prefix(blank + 1);
    return field;
}

std::optional<std::uint64_t> TakeSize(std::string_view& rest) {
    const auto field = TakeField(rest);
    return field ? NumberOf(*field) : std::nullopt;
}

std::optional<Hash128> TakeHash(std::string_view& rest) {
    const auto field = TakeField(rest);
    return field ? Hash128::FromHex(*field) : std::nullopt;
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
    std::string_view rest = line.substr(2);
    const auto size = TakeSize(rest);
    const auto hash = TakeHash(rest);
    if (!size || !hash || rest.empty()) return std::nullopt;
    return std::pair{std::string(rest), SentFile{*size, *hash}};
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

UploadState UploadBook::Load() {
    loaded_ = ReadWhole(record_);
    UploadState state = ParseRecord(loaded_, destination_).value_or(UploadState{});
    // The journal's lines in order; a line cut short by a kill is the last and is left out.
    const std::string journal = ReadWhole(journal_);
    journalFound_ = !journal.empty();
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
        } else if (line.starts_with("S ")) {
            std::string_view fields = line.substr(2);
            const auto temporary = TakeField(fields);
            const auto size = TakeSize(fields);
            const auto hash = TakeHash(fields);
            if (temporary && size && hash && !fields.empty())
                state.started[std::string(fields)] = {std::string(*temporary), {*size, *hash}};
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
    const std::string text = RecordText(state, destination_);
    if (text == loaded_ && !journalFound_ && !journalFile_) return; // as it was: the folder untouched
    SaveFileAtomically(record_, text, NameOfPath(record_.filename()));
    if (journalFile_) std::fclose(journalFile_), journalFile_ = nullptr;
    std::error_code error;
    fs::remove(journal_, error);
}

} // namespace veldra::upload
