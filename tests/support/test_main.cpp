#include "diagnostics/log.h"

#include <gtest/gtest.h>

#include <thread>

int main(int argc, char** argv)
{
    // The run log in the folder the suite starts in, as the program opens it.
    open_run_log();
#ifdef __SANITIZE_THREAD__
    // ThreadSanitizer starts a thread of its own with the first thread created: started here,
    // before any check counts the process's threads.
    std::thread([] {}).join();
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
