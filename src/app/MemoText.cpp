// The memo's text over the page buffer's lines, and the edits held over them.
#include "app/MemoText.h"

#include <algorithm>

#include <QList>
#include <QStringView>

#include "platform/CodePage.h"

namespace veldra::app {

namespace {

QString Decoded(std::string_view bytes, int codePage) {
    return QString::fromStdString(ToUtf8(bytes, codePage));
}

} // namespace

MemoText::Run MemoText::PageRun(std::size_t first, qsizetype count) {
    Run run;
    run.pageFirst = first;
    run.count = count;
    return run;
}

MemoText::Run MemoText::EditedRun(std::vector<QString> lines) {
    Run run;
    run.count = static_cast<qsizetype>(lines.size());
    run.edited = std::move(lines);
    run.isEdited = true;
    return run;
}

MemoText::MemoText() {
    runs_.push_back(EditedRun({QString()}));
    Recount();
}

void MemoText::ShowPage(const PageBuffer& page, int codePage) {
    pageLines_ = PageLines(page);
    codePage_ = codePage;
    runs_.clear();
    longestEdited_ = 0;
    const auto count = static_cast<qsizetype>(pageLines_.Count());
    if (count > 0)
        runs_.push_back(PageRun(0, count));
    else
        runs_.push_back(EditedRun({QString()}));
    Recount();
}

void MemoText::Recount() {
    runStarts_.resize(runs_.size());
    qsizetype line = 0;
    for (std::size_t r = 0; r < runs_.size(); ++r) {
        runStarts_[r] = line;
        line += runs_[r].count;
    }
    lineCount_ = line;
}

MemoText::Found MemoText::Find(qsizetype line) const {
    const auto after = std::upper_bound(runStarts_.begin(), runStarts_.end(), line);
    const auto run = static_cast<std::size_t>(after - runStarts_.begin() - 1);
    return {run, line - runStarts_[run]};
}

QString MemoText::Line(qsizetype line) const {
    const Found at = Find(line);
    const Run& run = runs_[at.run];
    if (run.isEdited) return run.edited[static_cast<std::size_t>(at.offset)];
    return Decoded(pageLines_.Line(run.pageFirst + static_cast<std::size_t>(at.offset)), codePage_);
}

MemoPosition MemoText::End() const {
    return {lineCount_ - 1, LineLength(lineCount_ - 1)};
}

MemoPosition MemoText::Clamped(MemoPosition at) const {
    at.line = std::clamp<qsizetype>(at.line, 0, lineCount_ - 1);
    at.column = std::clamp<qsizetype>(at.column, 0, LineLength(at.line));
    return at;
}

QString MemoText::Text(MemoPosition from, MemoPosition to) const {
    from = Clamped(from);
    to = Clamped(to);
    if (to < from) std::swap(from, to);
    if (from.line == to.line) return Line(from.line).mid(from.column, to.column - from.column);
    QString text = Line(from.line).mid(from.column);
    // The whole lines between: the page's in big pieces, each decoded at once.
    for (qsizetype line = from.line + 1; line < to.line;) {
        const Found at = Find(line);
        const Run& run = runs_[at.run];
        const qsizetype take = std::min(run.count - at.offset, to.line - line);
        if (run.isEdited) {
            for (qsizetype k = 0; k < take; ++k) text += QLatin1Char('\n') + run.edited[at.offset + k];
        } else {
            text += QLatin1Char('\n');
            const std::size_t first = run.pageFirst + static_cast<std::size_t>(at.offset);
            QString lines;
            for (const std::string_view piece :
                 pageLines_.Span(first, first + static_cast<std::size_t>(take)))
                lines += Decoded(piece, codePage_);
            lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            text += lines;
        }
        line += take;
    }
    text += QLatin1Char('\n') + Line(to.line).left(to.column);
    return text;
}

QString MemoText::Text() const {
    return Text({0, 0}, End());
}

MemoPosition MemoText::Replace(MemoPosition from, MemoPosition to, const QString& text) {
    from = Clamped(from);
    to = Clamped(to);
    if (to < from) std::swap(from, to);
    const QString head = Line(from.line).left(from.column);
    const QString tail = Line(to.line).mid(to.column);
    std::vector<QString> lines;
    for (const QStringView part : QStringView(text).split(QLatin1Char('\n')))
        lines.push_back(part.toString());
    lines.front().prepend(head);
    const MemoPosition end{from.line + static_cast<qsizetype>(lines.size()) - 1, lines.back().size()};
    lines.back().append(tail);
    ReplaceLines(from.line, to.line - from.line + 1, std::move(lines));
    return end;
}

void MemoText::SplitAt(qsizetype line) {
    if (line <= 0 || line >= lineCount_) return;
    const Found at = Find(line);
    if (at.offset == 0) return;
    Run& run = runs_[at.run];
    Run rest;
    if (run.isEdited) {
        rest = EditedRun({std::make_move_iterator(run.edited.begin() + at.offset),
                          std::make_move_iterator(run.edited.end())});
        run.edited.resize(static_cast<std::size_t>(at.offset));
    } else {
        rest = PageRun(run.pageFirst + static_cast<std::size_t>(at.offset), run.count - at.offset);
    }
    run.count = at.offset;
    runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(at.run) + 1, std::move(rest));
    Recount();
}

void MemoText::ReplaceLines(qsizetype first, qsizetype count, std::vector<QString> lines) {
    SplitAt(first);
    SplitAt(first + count);
    const auto begin = static_cast<std::size_t>(Find(first).run);
    std::size_t end = begin;
    for (qsizetype removed = 0; removed < count; ++end) removed += runs_[end].count;
    for (const QString& line : lines) longestEdited_ = std::max(longestEdited_, line.size());

    Run edited = EditedRun(std::move(lines));
    // Edited lines next to the new ones join them, so typing along a page keeps the runs few.
    std::size_t from = begin;
    std::size_t to = end;
    if (from > 0 && runs_[from - 1].isEdited) {
        --from;
        std::vector<QString> joined = std::move(runs_[from].edited);
        joined.insert(joined.end(), std::make_move_iterator(edited.edited.begin()),
                      std::make_move_iterator(edited.edited.end()));
        edited.edited = std::move(joined);
    }
    if (to < runs_.size() && runs_[to].isEdited) {
        edited.edited.insert(edited.edited.end(), std::make_move_iterator(runs_[to].edited.begin()),
                             std::make_move_iterator(runs_[to].edited.end()));
        ++to;
    }
    edited.count = static_cast<qsizetype>(edited.edited.size());
    runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(from),
                runs_.begin() + static_cast<std::ptrdiff_t>(to));
    runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(from), std::move(edited));
    Recount();
}

} // namespace veldra::app
