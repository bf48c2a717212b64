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
// A field that cannot be read fails with its own message; lines written before stay written.
void DumpTable(Table& table, std::ostream& out, std::string_view charset = {});

// What an open table's reading left out, in the system code page: "<file>: the header promises N
// records, the file holds M; …" for a table cut short; empty when the file holds every record.
std::string UnreadRecordsNote(const Table& table);
// "<file>.cpg names no code page: the language driver's code page <n> is used" for an empty .cpg file
// beside the table; empty otherwise.
std::string IgnoredCodePageNote(const Table& table);

} // namespace veldra
