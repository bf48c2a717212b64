// Making a page: the keep decision, its records' walks and its save.
#include "publish/run/PageMaking.h"

#include <span>
#include <variant>

#include "publish/run/ListParts.h"
#include "publish/run/PublishedRecord.h"
#include "publish/run/SideBySide.h"

namespace veldra {

namespace {

// Every record in table order, in parts (see ListParts): a part that an earlier run composed from the
// same inputs is taken from the page's file as it wrote it. Gives where the parts lie in the page.
std::vector<PagePart> WalkEveryRecord(PageRun& run, const Page& page, const std::function<void()>& visit,
                                      const std::function<void()>& beforeFirstRow) {
    const Publication& on = run.publication;
    ListParts parts(on, page.fileName, std::get_if<ReadsColumns>(&page.reads));
    Table& repairs = on.repairs;
    PageBuffer& lines = on.pageBuffer;
    std::size_t walked = 0;
    for (std::size_t part = 0; part < parts.Count(); ++part) {
        if (const std::optional<ListParts::Kept> kept = parts.KeptPart(part)) {
            if (kept->lines > 0 && beforeFirstRow) beforeFirstRow();
            parts.AddKept(part, lines, *kept);
            continue;
        }
        const std::size_t fromBytes = lines.Size(), fromLines = lines.LineCount();
        for (repairs.FirstFrom(parts.FirstPosition(part));
             !repairs.Eof() && repairs.Position() < parts.EndPosition(part); repairs.Next()) {
            if (++walked % kWalkReportInterval == 0) on.Walked(walked);
            visit();
        }
        parts.Composed(part, lines, fromBytes, fromLines);
    }
    return parts.Take();
}

// What a page is composed with, in a run.
class PageInRun final : public PageContext {
public:
    PageInRun(PageRun& run, const Page& page, SharedWalks& walks)
        : run_(run), on_(run.publication), page_(page), walks_(walks) {}

    Table& Repairs() override { return on_.repairs; }
    Table& Customers() override { return on_.customers; }
    CustomerList& List() override { return on_.customerList; }
    PageBuffer& Buffer() override { return on_.pageBuffer; }

    void Save(const std::vector<std::string>& lines, std::string_view fileName) override {
        run_.Save(lines, fileName);
    }

    void ForEachRecord(const std::function<void()>& visit,
                       const std::function<void()>& beforeFirstRow) override {
        if (std::holds_alternative<EveryRecord>(page_.records))
            parts_ = WalkEveryRecord(run_, page_, visit, beforeFirstRow);
        else if (const auto* code = std::get_if<RecordsOfCode>(&page_.records))
            walks_.ForEachRecordOfCode(run_, code->code, visit);
        else if (const auto* group = std::get_if<RecordsOfGroup>(&page_.records))
            walks_.ForEachRecordOfGroup(run_, group->group, visit);
    }

    void ForEachNewCode(const std::function<void()>& start,
                        const std::function<void(std::string_view)>& visit) override {
        walks_.ForEachNewCode(run_, start, visit);
    }

    std::optional<std::uint32_t> CodeNumber() override { return walks_.CodeNumberAt(on_.repairs.Position()); }
    std::size_t CodeCount() override { return walks_.CodeCount(); }

    std::vector<PagePart> TakeParts() { return std::move(parts_); }

private:
    PageRun& run_;
    Publication& on_;
    const Page& page_;
    SharedWalks& walks_;
    std::vector<PagePart> parts_; // of a page of every record
};

} // namespace

SharedWalks::SharedWalks(const std::vector<Page>& pages) {
    for (const Page& page : pages)
        if (const auto* group = std::get_if<veldra::RecordsOfGroup>(&page.records))
            groups_.push_back(group->group);
    groupRecords_.resize(groups_.size());
}

void SharedWalks::GiveCodeRecords(CodeRecords records) {
    codeRecords_ = std::move(records);
    codesGathered_ = true;
}

// Side by side, every CUST_CODE is read first and the codes are visited after; one after the other,
// each new code is visited as the walk meets it.
void SharedWalks::ForEachNewCode(PageRun& run, const std::function<void()>& start,
                                 const std::function<void(std::string_view)>& visit) {
    const Publication& on = run.publication;
    GiveCodeRecords(SideBySideOrInOrder(
        on,
        [&] {
            start();
            CodeRecords walked = GroupRecordsByCode(on);
            for (const auto& [code, number] : walked.Codes()) visit(code);
            return walked;
        },
        [&] {
            start();
            return GroupRecordsByCode(on, [&](std::string_view code, bool first) {
                if (first) visit(code);
            });
        }));
}

// The records of each customer code, gathered in one walk of the repair table at the first page that
// asks, so that the pages of all codes read the table once instead of once per code; or given by a walk
// made before. Each page's walk reads CUST_CODE at every record, so once one walk has read them all, a
// page only needs to visit its own records. The gathering walk is made in parts side by side, or, one
// after the other, as the first page's own walk, which visits that page's records as it meets them.
void SharedWalks::ForEachRecordOfCode(PageRun& run, std::string_view code,
                                      const std::function<void()>& visit) {
    const Publication& on = run.publication;
    Table& repairs = on.repairs;
    bool visited = false;
    if (!codesGathered_) {
        codeRecords_ = SideBySideOrInOrder(
            on,
            [&] {
                repairs.First();
                return GroupRecordsByCode(on);
            },
            [&] {
                repairs.First();
                CodeRecords walked = GroupRecordsByCode(on, [&](std::string_view met, bool) {
                    if (met == code) visit();
                });
                visited = true;
                return walked;
            });
        codesGathered_ = true;
    }
    if (!visited) VisitRecordsAt(repairs, codeRecords_.Of(code), visit);
    repairs.Last(); // past its end, as after a walk
}

// The records of the groups, found in one walk: each page of a group walks the repair table reading
// I_CODE at every record, so the first walk finds the records of every group. Side by side, the first
// page to ask walks and the others wait for it; then each visits its records. One after the other, the
// first walk visits its own group's records as it meets them, as the page reads.
void SharedWalks::ForEachRecordOfGroup(PageRun& run, int group, const std::function<void()>& visit) {
    const Publication& on = run.publication;
    Table& repairs = on.repairs;
    bool visited = false;
    groupsWalked_.Run([&] {
        WalkGroups(on, group, on.OneAfterTheOther() ? &visit : nullptr);
        visited = on.OneAfterTheOther();
    });
    if (!visited) VisitRecordsAt(repairs, std::span<const std::size_t>(RecordsOfGroup(group)), visit);
    repairs.Last(); // past its end, as after a walk
}

std::vector<std::size_t>& SharedWalks::RecordsOfGroup(int group) {
    for (std::size_t k = 0; k < groups_.size(); ++k)
        if (groups_[k] == group) return groupRecords_[k];
    static std::vector<std::size_t> none;
    return none;
}

void SharedWalks::WalkGroups(const Publication& on, int group, const std::function<void()>* visit) {
    for (auto& records : groupRecords_)
        records.clear(); // after a walk that failed, the next asking walks again
    Table& repairs = on.repairs;
    FieldRef groupCode = repairs.FieldByName("I_CODE");
    repairs.First();
    VisitRecords(on, repairs, [&] {
        const std::int32_t code = groupCode.AsInteger();
        for (std::size_t k = 0; k < groups_.size(); ++k)
            if (groups_[k] == code) groupRecords_[k].push_back(repairs.Position());
        if (visit && code == group) (*visit)();
    });
}

// Read while pages are composed side by side: the codes are gathered before, by the index or the
// first sheet, on the run's own thread.
std::optional<std::uint32_t> SharedWalks::CodeNumberAt(std::size_t position) const {
    if (!codesGathered_) return std::nullopt;
    return codeRecords_.NumberAt(position);
}

std::size_t SharedWalks::CodeCount() const {
    return codesGathered_ ? codeRecords_.Codes().size() : 0;
}

std::optional<Hash128> SharedWalks::InputsOf(const Publication& on, const Page& page) const {
    if (const auto* reads = std::get_if<ReadsColumns>(&page.reads))
        return ListInputs(on, page.fileName, reads->columns, reads->customerList);
    const auto* entry = std::get_if<ReadsEntryAndRecords>(&page.reads);
    const auto* code = std::get_if<RecordsOfCode>(&page.records);
    if (!entry || !code || !on.published || !codesGathered_) return std::nullopt;
    return on.published->EntryInputs(on.repairs, page.fileName, entry->entry, codeRecords_.Of(code->code));
}

void MakePage(PageRun& run, const Page& page, SharedWalks& walks) {
    const std::optional<Hash128> inputs = walks.InputsOf(run.publication, page);
    if (run.KeepsComposed(inputs, page.fileName)) return;
    PageInRun context(run, page, walks);
    page.compose(context);
    run.Save(page.fileName, context.TakeParts());
    run.Composed(inputs);
}

} // namespace veldra
