// The export on a disk that fills up: the previous export stays exactly as it was and
// the caller is told, wherever the write stops.
#include <gtest/gtest.h>

#include <string>

#include "tests/unit/ExportRecords.h"

using namespace export_test;

namespace {

void FillList(RecordList& list) {
    for (std::uint32_t e = 0; e < 20; ++e) {
        AddExercise(list, e, Columns({kPosWeight, kReps, kNotes}), "Exercise " + std::to_string(e));
        for (int i = 0; i < 20; ++i) {
            Entry entry;
            entry.exercise = e;
            entry.sets = 3;
            entry.present = Columns({kPosWeight, kReps, kNotes});
            entry.values = Join({Real(135), Real(145.5), Real(155.25), Integer(10), Integer(8), Integer(6),
                                 Text("a note long enough to make the file span several blocks")});
            AddEntry(list, entry);
        }
    }
}

TEST(ExportFileFaults, AWriteThatFailsKeepsThePreviousExport) {
    RecordList list;
    FillList(list);
    const std::string full = ExportOf(list);  // the list goes; make it again for each run
    ASSERT_GT(full.size(), 3u * 8192u);

    for (std::size_t budget : {std::size_t{0}, std::size_t{1}, std::size_t{100}, std::size_t{8192},
                               std::size_t{8193}, full.size() - 1}) {
        ExportRun run;
        test::WriteFile(run.Path(), std::string("the previous export"));
        const std::string fault = "write-fail=KorvelExport.xls@" + std::to_string(budget);
        test::ScopedEnv faults("KORVEL_FAULTS", fault.c_str());
        RecordList again;
        FillList(again);
        bool written = true;
        const std::string left = run.Run(again, &written);
        EXPECT_FALSE(written) << fault;
        EXPECT_EQ(left, "the previous export") << fault;
        EXPECT_EQ(test::ListDirectory(run.dir.Path()), std::vector<std::string>{korvel::kExportFileName}) << fault;
    }

    // A budget that the whole file fits in is no failure.
    ExportRun run;
    const std::string fault = "write-fail=KorvelExport.xls@" + std::to_string(full.size());
    test::ScopedEnv faults("KORVEL_FAULTS", fault.c_str());
    RecordList again;
    FillList(again);
    bool written = false;
    EXPECT_EQ(run.Run(again, &written), full);
    EXPECT_TRUE(written);
}

}  // namespace
