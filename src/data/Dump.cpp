// The table dump of the command line.
#include "data/Dump.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "data/Table.h"
#include "platform/CharacterSet.h"
#include "platform/CodePage.h"
#include "platform/FileName.h"
#include "platform/RegionalSettings.h"

namespace veldra {

namespace {

constexpr std::size_t kWrittenAtOnce = 256 * 1024;

// The bytes at which copying stops to look: the ones escaped, and those that begin a character of
// more than one byte in the code page.
using Stops = std::array<bool, 256>;

Stops StopsOf(int codePage) {
    Stops stops{};
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        const bool begins =
            codePage == kUtf8CodePage ? byte >= 0xC0 : IsLeadByte(codePage, static_cast<unsigned char>(byte));
        stops[static_cast<std::size_t>(byte)] = c == '\t' || c == '\r' || c == '\n' || c == '\\' || begins;
    }
    return stops;
}

// Texts are looked at character by character: the second byte of a double-byte character may be a
// "\", which is no backslash and stays as it is. Runs of bytes that need no look are copied whole.
void AppendEscaped(std::string& line, std::string_view text, int codePage, const Stops& stops) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t run = at;
        while (at < text.size() && !stops[static_cast<unsigned char>(text[at])]) ++at;
        line.append(text.substr(run, at - run));
        if (at == text.size()) break;
        const std::size_t length = CharacterLength(text, at, codePage);
        if (length > 1) {
            line.append(text.substr(at, length));
            at += length;
            continue;
        }
        const char c = text[at++];
        switch (c) {
        case '\t':
            line += "\\t";
            break;
        case '\r':
            line += "\\r";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\\':
            line += "\\\\";
            break;
        default:
            line += c;
        }
    }
}

} // namespace

void DumpTable(Table& table, std::ostream& out, std::string_view charset) {
    table.First(); // fails on a closed table before anything is written
    const int codePage = Regional().codePage;
    const Stops stops = StopsOf(codePage);
    // In the character set asked for, else the code page's bytes as they are; whole lines at a time, so
    // no character is cut.
    const auto write = [&](std::string_view whole) {
        if (charset.empty())
            out.write(whole.data(), static_cast<std::streamsize>(whole.size()));
        else
            out << Utf8ToCharset(ToUtf8(whole, codePage), charset);
    };
    std::vector<FieldRef> fields;
    std::vector<bool> blank; // kept in a memo file that does not exist
    std::string lines; // written a few hundred kilobytes at a time, and before a failure goes on
    for (const FieldDef& def : table.Fields()) {
        if (!fields.empty()) lines += '\t';
        AppendEscaped(lines, def.name, codePage, stops);
        blank.push_back(table.InMissingMemoFile(fields.size()));
        fields.push_back(table.FieldAt(fields.size())); // a name met twice: each column its own bytes
    }
    lines += '\n';
    std::size_t whole = lines.size(); // the lines finished: a record that fails leaves no part of its own
    try {
        for (; !table.Eof(); table.Next()) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (i != 0) lines += '\t';
                if (!blank[i]) AppendEscaped(lines, fields[i].Text(), codePage, stops);
            }
            lines += '\n';
            whole = lines.size();
            if (whole >= kWrittenAtOnce) {
                write(lines);
                lines.clear();
                whole = 0;
            }
        }
    } catch (...) {
        write(std::string_view(lines).substr(0, whole));
        throw;
    }
    write(lines);
}

std::string UnreadRecordsNote(const Table& table) {
    std::string notes;
    const std::size_t promised = table.RecordsInHeader(), held = table.PositionCount();
    if (held < promised)
        notes = FromUtf8(NameOfPath(table.FilePath()), Regional().codePage) + ": the header promises " +
                std::to_string(promised) + " records, the file holds " + std::to_string(held) +
                "; the records past the last whole one are not read";
    for (const std::string& note : table.ReadingNotes()) notes += (notes.empty() ? "" : "\n") + note;
    return notes;
}


} // namespace veldra
