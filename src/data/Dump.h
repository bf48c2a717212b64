// The table dump of the command line: what the program reads from a table, one record a line.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace veldra {

class Table;

// Writes the field names, then one line per record with each field's text, TAB separated: in the
// character set named (as ConsoleCharset names one), or, when none is named, as the system code page's
// bytes. TAB, CR, LF and backslash inside a text are written as \t, \r, \n and \\.
// A field that cannot be read fails with its own message; lines written before stay written. The values
// of a memo file that does not exist are written blank (ReadingNotes tells it).
void DumpTable(Table& table, std::ostream& out, std::string_view charset = {});

// What an open table's reading left out or took on trust, one note a line, in the system code page:
// "<file>: the header promises N records, the file holds M; …" for a table cut short, then the
// reading's own notes (Table::ReadingNotes). Empty when there is nothing to tell.
std::string UnreadRecordsNote(const Table& table);

} // namespace veldra
