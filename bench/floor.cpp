// The floor for the converter's speed: what any program must do with the
// same file.  Reads it in 1 MiB blocks, finds every LF with memchr and
// writes the same bytes out.
//
// usage: floor <infile> <outfile>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fputs("usage: floor <infile> <outfile>\n", stderr);
        return 1;
    }
    int in = ::open(argv[1], O_RDONLY);
    int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0) {
        std::perror("open");
        return 1;
    }
    std::vector<char> block(1 << 20);
    unsigned long lines = 0;
    for (;;) {
        ssize_t got = ::read(in, block.data(), block.size());
        if (got < 0) {
            std::perror("read");
            return 1;
        }
        if (got == 0) break;
        const char* p = block.data();
        const char* end = p + got;
        while (const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
            ++lines;
            p = static_cast<const char*>(lf) + 1;
        }
        for (const char* q = block.data(); q < end;) {
            ssize_t done = ::write(out, q, static_cast<std::size_t>(end - q));
            if (done < 0) {
                std::perror("write");
                return 1;
            }
            q += done;
        }
    }
    std::printf("%lu lines\n", lines);
    return ::close(out) == 0 ? 0 : 1;
}
