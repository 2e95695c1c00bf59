/* The floor for the converter's speed: what any program must do with the
 * same file.  Reads it in blocks of the converter's own read size, finds
 * every LF with memchr and writes the same bytes out in pieces of the
 * converter's own write size (its output buffer), from static buffers.
 * Plain C with no C++ library, so that it starts as fast as a program can.
 *
 * usage: floor <infile> <outfile>
 */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum { readSize = 256 * 1024, writeSize = 1024 * 1024 };
static char block[writeSize];

/* Writes all `n` bytes at `p`; 0, or -1 after a failure said. */
static int put(int out, const char* p, size_t n) {
    while (n > 0) {
        ssize_t done = write(out, p, n);
        if (done < 0) {
            perror("write");
            return -1;
        }
        p += done;
        n -= (size_t)done;
    }
    return 0;
}

int main(int argc, char* argv[]) {
    if (argc != 3) {
        fputs("usage: floor <infile> <outfile>\n", stderr);
        return 1;
    }
    int in = open(argv[1], O_RDONLY);
    int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0) {
        perror("open");
        return 1;
    }
    unsigned long lines = 0;
    size_t used = 0;
    for (;;) {
        if (used + readSize > sizeof block) {
            if (put(out, block, used) != 0) return 1;
            used = 0;
        }
        ssize_t got = read(in, block + used, readSize);
        if (got < 0) {
            perror("read");
            return 1;
        }
        if (got == 0) break;
        const char* p = block + used;
        const char* end = p + got;
        const char* lf;
        while ((lf = memchr(p, '\n', (size_t)(end - p))) != NULL) {
            ++lines;
            p = lf + 1;
        }
        used += (size_t)got;
    }
    if (put(out, block, used) != 0) return 1;
    printf("%lu lines\n", lines);
    return close(out) == 0 ? 0 : 1;
}
