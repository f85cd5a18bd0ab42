/* SPDX-License-Identifier: GPL-2.0-or-later */
/* Wall time of two programs over paired runs: A, B, A, B, ... each RUNS
   times, stdout and stderr to /dev/null, the environment as given.  Prints
   the median and the mean of each in microseconds.

     timing RUNS PROGRAM_A PROGRAM_B

   Exit status 0, or 2 when a program cannot be started. */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

extern char **environ;

static double now_us(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

/* One run's wall time, from before the spawn to after the wait. */
static double run_once(const char *path, const posix_spawn_file_actions_t *quiet)
{
    char *argv[2];
    pid_t pid;
    int status;
    argv[0] = (char *)path;
    argv[1] = NULL;
    const double start = now_us();
    const int err = posix_spawn(&pid, path, quiet, NULL, argv, environ);
    if (err != 0) {
        fprintf(stderr, "timing: %s: %s\n", path, strerror(err));
        exit(2);
    }
    if (waitpid(pid, &status, 0) != pid) {
        perror("timing: waitpid");
        exit(2);
    }
    return now_us() - start;
}

static int by_value(const void *a, const void *b)
{
    const double x = *(const double *)a;
    const double y = *(const double *)b;
    return (x > y) - (x < y);
}

static void print_figures(const char *path, double *times, int runs)
{
    double sum = 0;
    for (int i = 0; i < runs; ++i)
        sum += times[i];
    qsort(times, (size_t)runs, sizeof *times, by_value);
    const double median = runs % 2 ? times[runs / 2] : (times[runs / 2 - 1] + times[runs / 2]) / 2;
    const char *name = strrchr(path, '/');
    printf("  %-22s median %8.1f us   mean %8.1f us\n", name ? name + 1 : path, median, sum / runs);
}

int main(int argc, char **argv)
{
    const int runs = argc == 4 ? atoi(argv[1]) : 0;
    if (runs < 1) {
        fprintf(stderr, "usage: timing RUNS PROGRAM_A PROGRAM_B\n");
        return 2;
    }
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);

    double *a = malloc(sizeof *a * (size_t)runs);
    double *b = malloc(sizeof *b * (size_t)runs);
    if (!a || !b) {
        perror("timing");
        return 2;
    }
    /* One untimed run each: the page cache and the branch predictors
       start alike for both. */
    run_once(argv[2], &quiet);
    run_once(argv[3], &quiet);
    for (int i = 0; i < runs; ++i) {
        a[i] = run_once(argv[2], &quiet);
        b[i] = run_once(argv[3], &quiet);
    }
    print_figures(argv[2], a, runs);
    print_figures(argv[3], b, runs);
    free(a);
    free(b);
    posix_spawn_file_actions_destroy(&quiet);
    return 0;
}
