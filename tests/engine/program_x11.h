// The real program run as a user runs it: in a story folder, on an X server of its own (Xvfb,
// without a window manager), as a child process whose end and exit status can be watched.
#pragma once

#include "menu/bmp_file.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace program_test {

inline void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Starts a child with these arguments and extra environment; -1 on failure.
inline pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                   const std::string& folder = {}, int keep_fd = -1)
{
    const pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    if (!folder.empty() && chdir(folder.c_str()) != 0) {
        _exit(126);
    }
    const int null = open("/dev/null", O_RDWR);
    // Nothing of the child may hold the test's output open: ctest waits for it to close.
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    for (int fd = 3; fd < 1024; ++fd) {
        if (fd != keep_fd) {
            close(fd);
        }
    }
    for (const std::string& variable : environment) {
        putenv(const_cast<char*>(variable.c_str()));
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Waits for the child to end, polling up to `limit_ms`; its wait status, or nullopt if it
// still runs.
inline std::optional<int> wait_for_end(pid_t pid, int limit_ms)
{
    for (int waited = 0; waited <= limit_ms; waited += 20) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return status;
        }
        pause_ms(20);
    }
    return std::nullopt;
}

inline std::string run_output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            out.append(buffer, n);
        }
        pclose(pipe);
    }
    return out;
}

// An X server of its own for one test; it picks a free display number itself.
class XServer {
public:
    // Screen 0 is 1280 x 720; each of `more_screens` ("3840x2160x24") adds a screen after it.
    explicit XServer(const std::vector<std::string>& more_screens = {})
    {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        std::vector<std::string> arguments{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x720x24"};
        for (std::size_t i = 0; i < more_screens.size(); ++i) {
            arguments.insert(arguments.end(), {"-screen", std::to_string(i + 1), more_screens[i]});
        }
        arguments.insert(arguments.end(), {"-nolisten", "tcp"});
        pid_ = spawn(arguments, {}, {}, fds[1]);
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) {
            display_ = ":" + number;
        }
    }
    ~XServer() { stop(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; }
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            if (!wait_for_end(pid_, 5000)) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The smallest story that shows the menu: its documents and the menu's pictures.
inline void write_menu_story(const testing_support::ScratchFolder& folder)
{
    const std::string save = "<SAVE><GAMESAVED>yes</GAMESAVED><CHAPTER>1</CHAPTER><SCENE>start</SCENE>"
                             "<STATE><NAME>s</NAME><VALUE>0</VALUE></STATE></SAVE>";
    folder.write("script.xml", "<GAME><CHAPTER no=\"1\"><SCENE name=\"start\"><TYPE>finish</TYPE><SOURCE>x.mp4</SOURCE>"
                               "<SUBTITLES></SUBTITLES></SCENE></CHAPTER></GAME>");
    folder.write("newgame.xml", save);
    folder.write("savegame.xml", save);
    folder.write("pictures/menu/new_b.bmp", menu_test::solid_bmp(300, 70, 40, 60, 120));
    folder.write("pictures/menu/new_h.bmp", menu_test::solid_bmp(300, 70, 200, 160, 60));
    folder.write("pictures/menu/exit_b.bmp", menu_test::solid_bmp(300, 70, 40, 60, 120));
}

// Whether the program's window is mapped on the display.
inline bool window_shown(const std::string& display)
{
    return run_output("DISPLAY=" + display + " xwininfo -name 'Quillmarden engine v1.0' 2>/dev/null")
               .find("IsViewable") != std::string::npos;
}

#ifdef QM_PROGRAM
// The program in a story folder on a display, started at construction.
class Program {
public:
    Program(const std::string& folder, const std::string& display)
    {
        pid_ = spawn({QM_PROGRAM}, {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                                    // The process may end with a dead display's objects still held.
                                    "ASAN_OPTIONS=detect_leaks=0"},
                     folder);
    }
    ~Program()
    {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    std::optional<int> wait_for_end(int limit_ms)
    {
        std::optional<int> status = program_test::wait_for_end(pid_, limit_ms);
        ended_ = status.has_value();
        return status;
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
};
#endif

} // namespace program_test
