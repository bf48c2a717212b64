// The memo's text: the lines of the page it shows, read in place from the page buffer and decoded from
// the system code page only when asked for, with what the user typed held over them.
#pragma once

#include <cstddef>
#include <vector>

#include <QString>

#include "publish/pages/PageLines.h"

namespace veldra::app {

// A place in the text: a line, and a column counted in UTF-16 units of that line.
struct MemoPosition {
    qsizetype line = 0;
    qsizetype column = 0;
    friend auto operator<=>(const MemoPosition&, const MemoPosition&) = default;
};

class MemoText {
public:
    MemoText(); // one empty line

    // Shows the page's lines as they are, the edits gone. The buffer must stay unchanged while they are
    // shown: the next page is shown by calling this again.
    void ShowPage(const PageBuffer& page, int codePage);

    qsizetype LineCount() const { return lineCount_; } // at least 1: an empty text is one empty line
    QString Line(qsizetype line) const;
    qsizetype LineLength(qsizetype line) const { return Line(line).size(); }
    // The most characters a line of the page holds, as bytes of the code page, and the longest edited
    // line in UTF-16 units: what the text's width is estimated from.
    std::size_t LongestPageLine() const { return pageLines_.LongestLine(); }
    qsizetype LongestEditedLine() const { return longestEdited_; }

    QString Text(MemoPosition from, MemoPosition to) const; // lines joined by "\n"
    QString Text() const;                                   // all of it
    // Replaces [from, to) with text, whose "\n" break lines; returns where the inserted text ends.
    MemoPosition Replace(MemoPosition from, MemoPosition to, const QString& text);
    MemoPosition End() const;
    MemoPosition Clamped(MemoPosition at) const; // the nearest place that exists

private:
    // The text is a sequence of runs, each either some lines of the page in order or lines the user
    // changed; a page shown is one run.
    struct Run {
        std::size_t pageFirst = 0; // of a page run
        qsizetype count = 0;
        std::vector<QString> edited; // an edited run's lines; empty for a page run
        bool isEdited = false;
    };
    static Run PageRun(std::size_t first, qsizetype count);
    static Run EditedRun(std::vector<QString> lines);
    struct Found {
        std::size_t run;
        qsizetype offset; // the line's place within the run
    };
    Found Find(qsizetype line) const;
    void SplitAt(qsizetype line); // makes line begin a run
    void ReplaceLines(qsizetype first, qsizetype count, std::vector<QString> lines);
    void Recount();

    PageLines pageLines_;
    int codePage_ = 0;
    std::vector<Run> runs_;
    std::vector<qsizetype> runStarts_; // the first line of each run
    qsizetype lineCount_ = 1;
    qsizetype longestEdited_ = 0;
};

} // namespace veldra::app
