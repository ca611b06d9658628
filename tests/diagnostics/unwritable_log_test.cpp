// A log that cannot be created leaves the engine running silently. The log is opened when the
// process starts, so the check runs this test program again in a folder where "log.txt" is
// a folder and cannot be opened as a file.
#include "diagnostics/log.h"
#include "platform/shell/messages.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

constexpr const char* child_flag = "QM_UNWRITABLE_LOG_CHILD";

TEST(UnwritableLog, ReportersRunOnSilently)
{
    if (std::getenv(child_flag) != nullptr) {
        // In the child: every reporter must return normally.
        check_hresult("x", E_FAIL, false);
        check_api("x", 1, false);
        check_ok_msg("x", "y", false, true);
        check_status_msg("x", "y", GenericError, false);
        terminal_failure("x");
        log_event("x");
        log_code(7);
        shell::Message message;
        bool quit_posted = false;
        while (shell::PeekMessage(message, nullptr, 0, 0, shell::PM_REMOVE)) {
            quit_posted = quit_posted || message.message == shell::WM_QUIT;
        }
        EXPECT_TRUE(quit_posted);
        return;
    }

    testing_support::ScratchFolder folder;
    std::filesystem::create_directory(folder.path() / "log.txt");
    pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        if (::chdir(folder.path().c_str()) != 0) {
            ::_exit(3);
        }
        ::setenv(child_flag, "1", 1);
        ::execl("/proc/self/exe", "test_diagnostics", "--gtest_filter=UnwritableLog.*", nullptr);
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "log.txt"));
}

} // namespace
