// SPDX-License-Identifier: GPL-2.0-or-later
// A program that does, on purpose, what the port harness must catch or
// serve exactly as the CPU would: each argument names one thing to do.
//
//   grant       ioperm(0x295, 2, 1), printing the result
//   wide-grant  ioperm(0x290, 8, 1)
//   grant-297   ioperm(0x295, 3, 1): the two ports and the next
//   grant-295   ioperm(0x295, 1, 1): the address port alone
//   release     ioperm(0x295, 2, 0): the two ports given back, no grant
//   iopl        iopl(3)
//   undumpable  prctl(PR_SET_DUMPABLE, 0): an ordinary user's tracer may
//               read its memory no more
//   inb-297     a byte in from 0x297, outside the grant
//   inw-296     a word in at 0x296, which spans 0x297
//   inl-295     a doubleword in at 0x295
//   inb-imm     a byte in from immediate port 0x80
//   registers   byte and word in and out at 0x295/0x296, printing EAX
//               around each in: only AL or AX may change
//   rex-inb     (64-bit only) a byte in with a REX prefix
//   low-bits    a byte and a word in at 0x295 with EAX all ones before
//               each, then a byte and a word out with their low bits set,
//               the word read back: every bit of AL or AX is the chip's,
//               every bit out reaches it
//   hlt         a privileged instruction: it faults as a port access does,
//               but is no port access
//   crash       a write through a null pointer: a real crash
//   sent-segv   sends itself SIGSEGV with kill(2), an in at 0x296 the very
//               next instruction: a signal sent, not a fault, is no access
//   fds         prints the descriptors it holds open: what it inherited
//   stdin-line  waits for a line on stdin, printing nothing
//   sleep-MS    sleeps MS milliseconds in one system call, printing nothing
//   handled-signal  raises SIGUSR1 at a handler of its own, then prints how
//               many times the handler ran: a signal is taken once
//   allow-all-filter  puts itself under a seccomp filter that allows every
//               call (as a service's SystemCallFilter= or a container's
//               policy would, but for what they refuse), printing nothing:
//               what it execs runs under a filter
//   exec PROGRAM [ARG...]  execs PROGRAM with the arguments after it, which
//               are no steps of this run
//   inb-at-end  selects 0x20, then reads 0x296 by an in in the last bytes
//               mapped there (a ret and a nop after it end the mapping,
//               nothing is mapped after it), printing AL
//   capset-at-end  capset of version 3 whose header's version is the last
//               4 bytes mapped there (its pid field unmapped), printing the
//               result: the kernel's is EFAULT
//   in-handler  selects 0x20 and reads 0x295 back, with handlers of its
//               own meanwhile: SIGUSR1's a byte in from 0x296, SIGUSR2's
//               nothing; prints both bytes (0x296's as 0xffff when no
//               SIGUSR1 came)
//
// Each step but stdin-line, sleep-MS, allow-all-filter and exec prints one
// line; the program
// exits 0 when it gets to the end.
#include <fcntl.h>
#include <linux/bpf_common.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/prctl.h>
#include <linux/seccomp.h>
#include <signal.h> // NOLINT(modernize-deprecated-headers): SIGUSR1 is POSIX's
#include <sys/io.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h> // NOLINT(modernize-deprecated-headers): nanosleep is POSIX's
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// The chip's ports, numbered here apart from the program's own on purpose.
constexpr unsigned short ADDRESS = 0x295;
constexpr unsigned short DATA = 0x296;
constexpr unsigned FILL = 0x12345678; // what EAX holds before each in

void say_result(const char *what, int rc)
{
    std::printf("%s: %d%s%s\n", what, rc, rc ? " " : "", rc ? std::strerror(errno) : "");
    std::fflush(stdout);
}

unsigned inb_from(unsigned short port)
{
    unsigned v = FILL; // NOLINT(misc-const-correctness): the asm writes v
    __asm__ __volatile__("inb %w1, %b0" : "+a"(v) : "Nd"(port));
    return v;
}

unsigned inw_from(unsigned short port)
{
    unsigned v = FILL; // NOLINT(misc-const-correctness): the asm writes v
    __asm__ __volatile__("inw %w1, %w0" : "+a"(v) : "Nd"(port));
    return v;
}

volatile std::sig_atomic_t handled = 0;
void on_usr1(int) { handled = handled + 1; }

volatile unsigned handler_read = 0xffff;
void read_in_handler(int) { handler_read = inb_from(DATA) & 0xff; }
void do_nothing(int) {}

// A page whose end is the end of what is mapped there: the page after it
// is given back.  Its end is returned.
unsigned char *end_of_a_mapping(long page)
{
    void *p = mmap(nullptr, 2 * static_cast<std::size_t>(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
    if (p == MAP_FAILED || munmap(static_cast<unsigned char *>(p) + page, static_cast<std::size_t>(page)) != 0) {
        std::perror("mmap");
        std::exit(2);
    }
    return static_cast<unsigned char *>(p) + page;
}

void inb_at_end()
{
    const long page = sysconf(_SC_PAGESIZE);
    unsigned char *end = end_of_a_mapping(page);
    // mov $0x296, %dx; in (%dx), %al; ret; nop: the same bytes in both
    // modes, the in at an odd address, the third byte from the end
    const unsigned char code[] = {0x66, 0xba, 0x96, 0x02, 0xec, 0xc3, 0x90};
    std::memcpy(end - sizeof code, code, sizeof code);
    if (mprotect(end - page, static_cast<std::size_t>(page), PROT_READ | PROT_EXEC) != 0) {
        std::perror("mprotect");
        std::exit(2);
    }
    __asm__ __volatile__("outb %b0, %w1" : : "a"(0x20U), "Nd"(ADDRESS));
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): code made here is called
    const auto read = reinterpret_cast<unsigned char (*)()>(end - sizeof code);
    std::printf("%#x\n", static_cast<unsigned>(read()));
}

void capset_at_end()
{
    unsigned char *end = end_of_a_mapping(sysconf(_SC_PAGESIZE));
    const std::uint32_t version = _LINUX_CAPABILITY_VERSION_3;
    std::memcpy(end - sizeof version, &version, sizeof version);
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    say_result("capset", static_cast<int>(syscall(SYS_capset, end - sizeof version, data)));
}

void registers()
{
    __asm__ __volatile__("outb %b0, %w1" : : "a"(0x7fff00a0U), "Nd"(ADDRESS)); // selects 0x20
    std::printf("inb 0x296: %#x\n", inb_from(DATA));
    std::printf("inb 0x295: %#x\n", inb_from(ADDRESS));
    // selects 0x28 (bit 7 is not kept) and stores 0x11 there
    __asm__ __volatile__("outw %w0, %w1" : : "a"(0xff0511a8U), "Nd"(ADDRESS));
    std::printf("inw 0x295: %#x\n", inw_from(ADDRESS));
}

int run(const char *step)
{
    if (!std::strcmp(step, "grant")) {
        say_result("ioperm(0x295, 2, 1)", ioperm(ADDRESS, 2, 1));
    } else if (!std::strcmp(step, "wide-grant")) {
        say_result("ioperm(0x290, 8, 1)", ioperm(0x290, 8, 1));
    } else if (!std::strcmp(step, "grant-297")) {
        say_result("ioperm(0x295, 3, 1)", ioperm(ADDRESS, 3, 1));
    } else if (!std::strcmp(step, "grant-295")) {
        say_result("ioperm(0x295, 1, 1)", ioperm(ADDRESS, 1, 1));
    } else if (!std::strcmp(step, "release")) {
        say_result("ioperm(0x295, 2, 0)", ioperm(ADDRESS, 2, 0));
    } else if (!std::strcmp(step, "iopl")) {
        say_result("iopl(3)", iopl(3));
    } else if (!std::strcmp(step, "undumpable")) {
        say_result("prctl(PR_SET_DUMPABLE, 0)", prctl(PR_SET_DUMPABLE, 0, 0, 0, 0));
    } else if (!std::strcmp(step, "inb-297")) {
        std::printf("%#x\n", inb_from(0x297));
    } else if (!std::strcmp(step, "inw-296")) {
        std::printf("%#x\n", inw_from(DATA));
    } else if (!std::strcmp(step, "inl-295")) {
        unsigned v = 0; // NOLINT(misc-const-correctness): the asm writes v
        __asm__ __volatile__("inl %w1, %0" : "=a"(v) : "Nd"(ADDRESS));
        std::printf("%#x\n", v);
    } else if (!std::strcmp(step, "inb-imm")) {
        unsigned char v = 0; // NOLINT(misc-const-correctness): the asm writes v
        __asm__ __volatile__("inb $0x80, %0" : "=a"(v));
        std::printf("%#x\n", v);
    } else if (!std::strcmp(step, "registers")) {
        registers();
    } else if (!std::strcmp(step, "low-bits")) {
        unsigned v = ~0U; // NOLINT(misc-const-correctness): the asm writes v
        __asm__ __volatile__("inb %w1, %b0" : "+a"(v) : "Nd"(ADDRESS));
        std::printf("inb 0x295: %#x\n", v);
        v = ~0U;
        __asm__ __volatile__("inw %w1, %w0" : "+a"(v) : "Nd"(ADDRESS));
        std::printf("inw 0x295: %#x\n", v);
        // selects 0x21, then 0x29, and stores 0x11 there
        __asm__ __volatile__("outb %b0, %w1" : : "a"(0xffffff21U), "Nd"(ADDRESS));
        __asm__ __volatile__("outw %w0, %w1" : : "a"(0xffff1129U), "Nd"(ADDRESS));
        v = ~0U;
        __asm__ __volatile__("inw %w1, %w0" : "+a"(v) : "Nd"(ADDRESS));
        std::printf("inw 0x295: %#x\n", v);
#if defined(__x86_64__)
    } else if (!std::strcmp(step, "rex-inb")) {
        unsigned long long v = 0x1122334455667788ULL; // NOLINT(misc-const-correctness): the asm writes v
        // rex.W in (%dx), %al: the prefix changes nothing of a byte in
        __asm__ __volatile__(".byte 0x48, 0xec" : "+a"(v) : "d"(DATA));
        std::printf("rex inb 0x296: %#llx\n", v);
#endif
    } else if (!std::strcmp(step, "hlt")) {
        __asm__ __volatile__("hlt");
    } else if (!std::strcmp(step, "crash")) {
        // the crash is the point of this step
        volatile int *nowhere = nullptr;
        // cppcheck-suppress nullPointer
        *nowhere = 1; // NOLINT(clang-analyzer-core.NullDereference)
    } else if (!std::strcmp(step, "sent-segv")) {
        // the raw call, so that the signal is taken with the in next
        unsigned long v = 0; // NOLINT(misc-const-correctness): the asm writes v
#if defined(__x86_64__)
        __asm__ __volatile__("syscall\n\tinb %%dx, %%al"
                             : "=a"(v)
                             : "0"(static_cast<unsigned long>(SYS_kill)), "D"(static_cast<long>(getpid())),
                               "S"(static_cast<long>(SIGSEGV)), "d"(DATA)
                             : "rcx", "r11", "memory");
#else
        __asm__ __volatile__("int $0x80\n\tinb %%dx, %%al"
                             : "=a"(v)
                             : "0"(static_cast<unsigned long>(SYS_kill)), "b"(getpid()), "c"(SIGSEGV), "d"(DATA)
                             : "memory");
#endif
        std::printf("%#lx\n", v);
    } else if (!std::strcmp(step, "fds")) {
        std::printf("fds:");
        for (int fd = 0; fd < 1024; ++fd)
            if (fcntl(fd, F_GETFD) != -1)
                std::printf(" %d", fd);
        std::printf("\n");
    } else if (!std::strcmp(step, "stdin-line")) {
        for (int c = 0; c != '\n' && c != EOF;)
            c = std::getchar();
    } else if (!std::strncmp(step, "sleep-", 6)) {
        const unsigned long ms = std::strtoul(step + 6, nullptr, 10);
        timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        while (nanosleep(&t, &t) != 0 && errno == EINTR) {
        }
    } else if (!std::strcmp(step, "allow-all-filter")) {
        sock_filter allow[] = {{BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW}};
        sock_fprog program = {1, allow};
        if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
            std::perror("seccomp");
            return 2;
        }
    } else if (!std::strcmp(step, "inb-at-end")) {
        inb_at_end();
    } else if (!std::strcmp(step, "capset-at-end")) {
        capset_at_end();
    } else if (!std::strcmp(step, "in-handler")) {
        std::signal(SIGUSR1, read_in_handler);
        std::signal(SIGUSR2, do_nothing);
        __asm__ __volatile__("outb %b0, %w1" : : "a"(0x20U), "Nd"(ADDRESS));
        const unsigned v = inb_from(ADDRESS) & 0xff;
        std::printf("0x295: %#x, 0x296 in the handler: %#x\n", v, handler_read);
    } else if (!std::strcmp(step, "handled-signal")) {
        std::signal(SIGUSR1, on_usr1);
        std::raise(SIGUSR1);
        // raise returns once the handler has run: SIGUSR1 is handled here
        // cppcheck-suppress unreachableCode
        std::printf("handled signals: %d\n", static_cast<int>(handled));
    } else {
        std::fprintf(stderr, "unknown step %s\n", step);
        return 2;
    }
    std::fflush(stdout);
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "exec") && i + 1 < argc) {
            execv(argv[i + 1], argv + i + 1);
            std::perror(argv[i + 1]);
            return 2;
        }
        if (const int rc = run(argv[i]))
            return rc;
    }
    return 0;
}
