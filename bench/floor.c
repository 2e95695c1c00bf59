/* The floor for the converter's speed: what any program must do with the
 * same file.  Reads it in blocks of the converter's own size into a static
 * buffer, finds every LF with memchr and writes the same bytes out.  Plain
 * C with no C++ library, so that it starts as fast as a program can.
 *
 * usage: floor <infile> <outfile>
 */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static char block[256 * 1024]; /* the converter's read size */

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
    for (;;) {
        ssize_t got = read(in, block, sizeof block);
        if (got < 0) {
            perror("read");
            return 1;
        }
        if (got == 0) break;
        const char* p = block;
        const char* end = block + got;
        const char* lf;
        while ((lf = memchr(p, '\n', (size_t)(end - p))) != NULL) {
            ++lines;
            p = lf + 1;
        }
        for (const char* q = block; q < end;) {
            ssize_t done = write(out, q, (size_t)(end - q));
            if (done < 0) {
                perror("write");
                return 1;
            }
            q += done;
        }
    }
    printf("%lu lines\n", lines);
    return close(out) == 0 ? 0 : 1;
}
