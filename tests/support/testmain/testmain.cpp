// The entry of every test program. A program in which some test was skipped (its data, tool or
// display was missing) and none failed exits with skippedStatus, which CTest reports as "Skipped"
// (the SKIP_RETURN_CODE zt_add_test sets), so that work not done is never counted as passed.
#include <gtest/gtest.h>

#include <cstdio>

namespace {
constexpr int skippedStatus = 77;
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    if (status != 0) return status;
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    if (run.skipped_test_count() > 0) {
        std::printf("%d of %d tests skipped: reported to CTest as skipped\n", run.skipped_test_count(),
                    run.total_test_count());
        return skippedStatus;
    }
    return 0;
}
