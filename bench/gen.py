#!/usr/bin/env python3
"""Writes a deterministic FTP site list of about SIZE bytes to standard
output or to a file, streamed: a preamble, the start marker, then entries
that use all thirteen keywords, continuation lines, CR LF line ends and an
unknown keyword now and then.  With --long the texts are long: lines of
150 to 240 characters, and more continuations.

usage: gen.py [--long] SIZE [OUTFILE]     SIZE in bytes, or with a K, M or G suffix
"""
import random
import sys

FIELDS = ["Site", "Country", "GMT", "Date", "Source", "Alias", "Admin",
          "Organ", "Server", "System", "URL", "Comment", "Files"]
WORDS = ("archive mirror public software documents sources unix msdos games "
         "network university institute college computing centre research "
         "library images sounds texts updated nightly weekly closed busy "
         "please use mirrors instead \"shareware\" 'freeware' gnu x11").split()
COUNTRIES = ["Testland", "Norrland", "Velmar", "Brennmoor", "Orrin",
             "Quillon", "Wendmark", "Yarrowby", "Elmstead"]


def size_arg(text):
    """Bytes for a size such as 200M; None when it is not one."""
    mult = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}.get(text[-1:].upper(), 1)
    digits = text[:-1] if mult > 1 else text
    return int(digits) * mult if digits.isdigit() else None


def long_words(rng, low=141, high=231):
    """Words of one line's text, 141 to 231 characters: with the keyword's
    9 columns a line of 150 to 240."""
    target, text = rng.randint(low, high), ""
    while len(text) < target:
        text += (" " if text else "") + rng.choice(WORDS)
    return text[:target].rstrip()


def entry(rng, n, long):
    host = f"ftp{n}.{rng.choice(WORDS).strip(chr(34) + chr(39))}.example"
    if long:
        words = lambda k: long_words(rng)
    else:
        words = lambda k: " ".join(rng.choice(WORDS) for _ in range(k))
    values = [
        host, rng.choice(COUNTRIES), f"{rng.randint(-12, 12):+d}",
        f"{rng.randint(1, 28):02d}-{rng.choice(['Jan', 'Mar', 'Jun', 'Oct'])}-9{rng.randint(0, 9)}",
        words(rng.randint(2, 5)), host.split(".")[0], f"ftp-admin@{host}",
        words(rng.randint(2, 4)), rng.choice(["wu-ftpd 2.4", "ncftpd", ""]),
        rng.choice(["UNIX", "VMS", "MS-DOS", "TOPS-20"]), f"ftp://{host}/pub/",
        words(rng.randint(3, 9)), f"/pub/{rng.choice(WORDS)} /pub/{rng.choice(WORDS)}",
    ]
    lines = []
    for name, value in zip(FIELDS, values):
        lines.append(f"{name:<7}: {value}")
        if name in ("Comment", "Files", "Source") and rng.random() < (0.9 if long else 0.5):
            lines.append(" " * 9 + words(rng.randint(2, 8)))
    if rng.random() < 0.05:
        lines.insert(3, "Mirror : " + words(3))
        lines.insert(4, " " * 9 + words(2))
    return "\r\n".join(lines) + "\r\n\r\n"


def main():
    args = sys.argv[1:]
    if len(args) == 1 and args[0] in ("-h", "--help"):
        print(__doc__.strip())
        return
    long = bool(args) and args[0] == "--long"
    if long:
        args = args[1:]
    target = size_arg(args[0]) if len(args) in (1, 2) else None
    if target is None:
        sys.exit(__doc__.strip())
    out = open(args[1], "wb") if len(args) == 2 else sys.stdout.buffer
    rng = random.Random(1994)
    head = "FTP site list, generated\r\n\r\nBEGIN_FTP_LIST\r\n\r\n"
    out.write(head.encode())
    written = len(head)
    # A pool of entries, written over and over with fresh site numbers in a
    # fixed order, keeps the generator fast at any size.
    pool = [entry(rng, i, long) for i in range(4096)]
    n = 0
    chunk = []
    chunk_size = 0
    while written < target:
        text = pool[n % len(pool)].replace("ftp", f"ftp{n // len(pool)}-", 1).encode()
        chunk.append(text)
        chunk_size += len(text)
        written += len(text)
        n += 1
        if chunk_size >= 1 << 20:
            out.write(b"".join(chunk))
            chunk, chunk_size = [], 0
    out.write(b"".join(chunk))
    out.close()


if __name__ == "__main__":
    main()
