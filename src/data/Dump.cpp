// The table dump of the command line.
#include "data/Dump.h"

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

// Texts are looked at character by character: the second byte of a double-byte character may be a
// "\", which is no backslash and stays as it is.
void AppendEscaped(std::string& line, std::string_view text, int codePage) {
    for (std::size_t at = 0; at < text.size();) {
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
    const auto put = [&](const std::string& line) {
        if (charset.empty())
            out << line;
        else
            out << Utf8ToCharset(ToUtf8(line, codePage), charset);
    };
    std::vector<FieldRef> fields;
    std::string line;
    std::vector<bool> blank; // kept in a memo file that does not exist
    for (const FieldDef& def : table.Fields()) {
        if (!fields.empty()) line += '\t';
        AppendEscaped(line, def.name, codePage);
        blank.push_back(table.InMissingMemoFile(fields.size()));
        fields.push_back(table.FieldAt(fields.size())); // a name met twice: each column its own bytes
    }
    line += '\n';
    put(line);
    for (; !table.Eof(); table.Next()) {
        line.clear();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i != 0) line += '\t';
            if (!blank[i]) AppendEscaped(line, fields[i].Text(), codePage);
        }
        line += '\n';
        put(line);
    }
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
