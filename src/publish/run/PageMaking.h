// A page as the run makes it from what its family declares: whether it is kept as an earlier run made
// it (the record), the walks that find its records (shared by the pages of a run, side by side or in
// order) and its save. The run decides which pages, and on which thread each is made.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "publish/pages/Page.h"
#include "publish/run/CodeRecords.h"
#include "publish/run/OnceForAll.h"
#include "publish/run/Publication.h"

namespace veldra {

// The walks of the repair table that the pages of a run share: each is made once, by the first page
// that needs it, and only read by the others.
class SharedWalks {
public:
    // The groups of the run's pages of the records of a group, found by one walk.
    explicit SharedWalks(const std::vector<Page>& pages = {});

    // The records of each code, as a walk of the same reading of the repair table found them.
    void GiveCodeRecords(CodeRecords records);

    // What PageContext::ForEachNewCode does; the walk's records of each code are kept for the pages
    // of the records of a code.
    void ForEachNewCode(PageRun& run, const std::function<void()>& start,
                        const std::function<void(std::string_view)>& visit);
    // The records of a code: gathered by the first page that asks, on its thread, then visited.
    void ForEachRecordOfCode(PageRun& run, std::string_view code, const std::function<void()>& visit);
    // The records of a group: the first page to ask walks for every group, the others wait for it.
    void ForEachRecordOfGroup(PageRun& run, int group, const std::function<void()>& visit);

    // What PageContext::CodeNumber and CodeCount give, at a position of the repair table.
    std::optional<std::uint32_t> CodeNumberAt(std::size_t position) const;
    std::size_t CodeCount() const;

    // With a record: what the page reads, as a hash (nothing when it cannot be told yet).
    std::optional<Hash128> InputsOf(const Publication& on, const Page& page) const;

private:
    std::vector<std::size_t>& RecordsOfGroup(int group);
    void WalkGroups(const Publication& on, int group, const std::function<void()>* visit);

    CodeRecords codeRecords_;
    bool codesGathered_ = false;
    std::vector<int> groups_;
    std::vector<std::vector<std::size_t>> groupRecords_; // of each of groups_
    OnceForAllJobs groupsWalked_;
};

// Makes the page on this run's thread, unless it is kept: composed in the page buffer as its
// family declares, then saved.
void MakePage(PageRun& run, const Page& page, SharedWalks& walks);

} // namespace veldra
