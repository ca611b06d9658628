#include "diagnostics/log.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // The run log in the folder the suite starts in, as the program opens it.
    open_run_log();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
