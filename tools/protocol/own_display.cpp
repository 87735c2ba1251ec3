#include "protocol/own_display.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Xvfb writes its display number once it is ready; a loaded machine may take a while.
static const int START_TIMEOUT_MS = 20000;

static pid_t xvfb_pid = 0;

// The connection that found the display answering, kept open until the tool
// ends: closed at once, it could be the server's last client, and a server started
// without -noreset would reset just as the tool's window connects, refusing it.
static Display* check_connection = nullptr;

static void close_check_connection()
{
    XCloseDisplay(check_connection);
    check_connection = nullptr;
}

static bool display_answers()
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return false;
    check_connection = XOpenDisplay(name);
    if (check_connection == nullptr)
        return false;
    std::atexit(close_check_connection);
    return true;
}

static void stop_xvfb()
{
    if (xvfb_pid <= 0)
        return;
    kill(xvfb_pid, SIGTERM);
    waitpid(xvfb_pid, nullptr, 0);
    xvfb_pid = 0;
}

// The child: Xvfb on the first free display number, told to write it to `fd`,
// and ended by the kernel if the tool dies first.
static void exec_xvfb(int fd)
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    int nowhere = open("/dev/null", O_RDWR);
    dup2(nowhere, STDIN_FILENO);
    dup2(nowhere, STDOUT_FILENO);
    dup2(nowhere, STDERR_FILENO);
    std::string fd_text = std::to_string(fd);
    execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    _exit(127);
}

// The number Xvfb writes once it is ready; empty when it ends or times out first.
static std::string read_display_number(int fd)
{
    std::string number;
    for (;;) {
        pollfd ready = {fd, POLLIN, 0};
        if (poll(&ready, 1, START_TIMEOUT_MS) <= 0)
            return "";
        char c;
        if (read(fd, &c, 1) != 1)
            return "";
        if (c == '\n')
            return number;
        number += c;
    }
}

bool ensure_display(const char* program)
{
    if (display_answers())
        return true;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        std::perror(program);
        return false;
    }
    xvfb_pid = fork();
    if (xvfb_pid == 0) {
        close(pipe_fds[0]);
        exec_xvfb(pipe_fds[1]);
    }
    close(pipe_fds[1]);
    std::string number = xvfb_pid > 0 ? read_display_number(pipe_fds[0]) : "";
    close(pipe_fds[0]);
    if (number.empty()) {
        stop_xvfb();
        std::fprintf(stderr, "%s: no X display, and Xvfb (package xvfb) did not start one\n", program);
        return false;
    }
    std::atexit(stop_xvfb);
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    return true;
}
