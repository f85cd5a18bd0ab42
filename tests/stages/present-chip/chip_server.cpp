// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated chip as a host process, for a QEMU ISA device that
// forwards the guest's port accesses to it:
//
//   chip-server --socket PATH --steps FILE --trace FILE --snapshots DIR
//
// Listens on a Unix stream socket at PATH, serves exactly one connection
// until it ends, then writes the trace and exits 0.  Each access is five
// bytes [op][port low][port high][value][cpl], op 'i' or 'o', cpl the
// accessing vCPU's privilege level (0-3); the reply is one byte, the byte
// read or the byte written.  Any error: one line on stderr
// and status 2, the trace written as far as it went.
#include <fcntl.h>
#include <signal.h> // NOLINT(modernize-deprecated-headers): SIGPIPE is POSIX's
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "chip_service.h"
#include "chip_steps.h"

namespace {
constexpr int EXIT_ERROR = 2;

struct Options {
    const char *socket = nullptr;
    const char *steps = nullptr;
    const char *trace = nullptr;
    const char *snapshots = nullptr;
};

int fail(const std::string &what)
{
    std::fprintf(stderr, "chip-server: %s\n", what.c_str());
    return EXIT_ERROR;
}

std::string errno_text(const std::string &what) { return what + ": " + std::strerror(errno); }

bool parse_options(int argc, char **argv, Options &o, std::string &error)
{
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        const char **slot = name == "--socket"      ? &o.socket
                            : name == "--steps"     ? &o.steps
                            : name == "--trace"     ? &o.trace
                            : name == "--snapshots" ? &o.snapshots
                                                    : nullptr;
        if (!slot || i + 1 >= argc || *slot) {
            error = slot ? (*slot ? name + " given twice" : name + " needs a value") : "unknown argument '" + name + "'";
            return false;
        }
        *slot = argv[i + 1];
    }
    if (!o.socket || !o.steps || !o.trace || !o.snapshots) {
        error = "usage: chip-server --socket PATH --steps FILE --trace FILE --snapshots DIR";
        return false;
    }
    return true;
}

// The listening socket, bound under a scratch name and renamed to PATH
// once it listens: whoever waits for PATH to appear can connect at once.
// A stale socket of an earlier run is removed; anything else is left.
bool remove_stale(const std::string &path, std::string &error)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return true;
    if (!S_ISSOCK(st.st_mode)) {
        error = path + ": exists and is not a socket";
        return false;
    }
    if (unlink(path.c_str()) != 0) {
        error = errno_text(path);
        return false;
    }
    return true;
}

int listen_at(const std::string &path, std::string &error)
{
    const std::string scratch = path + ".new";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (!remove_stale(path, error) || !remove_stale(scratch, error))
        return -1;
    if (scratch.size() >= sizeof addr.sun_path) {
        error = path + ": path too long for a socket";
        return -1;
    }
    std::memcpy(addr.sun_path, scratch.c_str(), scratch.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno_text("socket");
        return -1;
    }
    if (bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0 ||
        rename(scratch.c_str(), path.c_str()) != 0) {
        error = errno_text(path);
        unlink(scratch.c_str());
        close(fd);
        return -1;
    }
    return fd;
}

// Up to n bytes; fewer only at the end of the connection.
long read_full(int fd, unsigned char *buf, std::size_t n)
{
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = read(fd, buf + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<long>(got);
}

bool write_byte(int fd, std::uint8_t byte)
{
    for (;;) {
        const ssize_t w = write(fd, &byte, 1);
        if (w == 1)
            return true;
        if (w < 0 && errno != EINTR)
            return false;
    }
}

// Serves the connection until it ends; false with error on anything else.
bool serve(int conn, ChipService &service, std::string &error)
{
    for (unsigned long count = 1;; ++count) {
        unsigned char req[5];
        const long n = read_full(conn, req, sizeof req);
        if (n == 0)
            return true;
        if (n < 0) {
            error = errno_text("reading access " + std::to_string(count));
            return false;
        }
        if (n < 5) {
            error = "the connection ended inside access " + std::to_string(count) + " (" + std::to_string(n) +
                    " of 5 bytes)";
            return false;
        }
        const char op = static_cast<char>(req[0]);
        if (op != 'i' && op != 'o') {
            char what[96];
            std::snprintf(what, sizeof what, "bad request at access %lu: op 0x%02x, not 'i' or 'o'", count,
                          req[0]);
            error = what;
            return false;
        }
        if (req[4] > 3) {
            char what[96];
            std::snprintf(what, sizeof what, "bad request at access %lu: privilege level 0x%02x, not 0 to 3", count,
                          req[4]);
            error = what;
            return false;
        }
        const auto port = static_cast<std::uint16_t>(req[1] | req[2] << 8);
        std::uint8_t reply = 0;
        if (!service.access(op, port, req[3], req[4], reply, error))
            return false;
        if (!write_byte(conn, reply)) {
            error = errno_text("replying to access " + std::to_string(count));
            return false;
        }
    }
}

bool write_trace(const char *path, const std::string &trace, std::string &error)
{
    std::FILE *f = std::fopen(path, "w");
    if (!f) {
        error = errno_text(path);
        return false;
    }
    const bool written = std::fwrite(trace.data(), 1, trace.size(), f) == trace.size();
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        error = errno_text(path);
        return false;
    }
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    Options o;
    std::string error;
    if (!parse_options(argc, argv, o, error))
        return fail(error);
    static ChipSteps steps; // 256 paths: not on the stack
    if (!load_chip_steps(o.steps, steps, error))
        return fail(error);
    struct stat st {};
    if (stat(o.snapshots, &st) != 0 || !S_ISDIR(st.st_mode))
        return fail(std::string(o.snapshots) + ": not a directory");
    // The trace file is made now, so that a path that cannot take it
    // stops the server before the guest boots.
    if (!write_trace(o.trace, "", error))
        return fail(error);
    // A device that goes away is an error to report, not a signal to die of.
    std::signal(SIGPIPE, SIG_IGN);

    const int listener = listen_at(o.socket, error);
    if (listener < 0)
        return fail(error);
    int conn = -1;
    do {
        conn = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    } while (conn < 0 && errno == EINTR);
    const int accept_errno = errno;
    close(listener);
    unlink(o.socket);
    if (conn < 0) {
        errno = accept_errno;
        return fail(errno_text("accept"));
    }

    ChipService service(steps, o.snapshots);
    const bool served = serve(conn, service, error);
    close(conn);
    std::string trace_error;
    const bool traced = write_trace(o.trace, service.trace(), trace_error);
    if (!served)
        return fail(error);
    if (!traced)
        return fail(trace_error);
    return 0;
}
