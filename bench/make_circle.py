#!/usr/bin/env python3
"""Writes a large synthetic friend-data cache for the benchmark: one subject with 2,000
friend-list entries (a few of them duplicates) and each friend's document, about 1,000
lines each, about 2 million lines and 26 MB in all.

Document sizes are heavy-tailed (a few friends with thousands of lines, many with a few
hundred), and so is the popularity of the names in them (a Zipf law over a quarter of a
million users, or over a wider population with a flatter law), as in real reading
circles. Each document is shaped like the service's
answer (a "#" comment line, ">" lines, then "<" lines) with CR LF line ends, as the
program caches it. Same seed, same files.

Usage: make_circle.py DIRECTORY [FRIENDS [UNIVERSE ZIPF_EXPONENT]]
Prints the subject's name.
"""

import bisect
import itertools
import math
import os
import random
import sys

SEED = 4242
SUBJECT = "benchsubject"
UNIVERSE = 250_000
ZIPF_EXPONENT = 1.05
MEAN_LINES = 1_000
DUPLICATE_SHARE = 0.01
ALPHABET = "abcdefghijklmnopqrstuvwxyz"
TAIL = "abcdefghijklmnopqrstuvwxyz0123456789_"


def invent_names(rng, count):
    names = set()
    while len(names) < count:
        length = min(15, 3 + int(rng.expovariate(1 / 7)))
        names.add(rng.choice(ALPHABET) + "".join(rng.choices(TAIL, k=length - 1)))
    names = sorted(names)
    rng.shuffle(names)  # popularity rank independent of spelling
    return names


def main():
    out = sys.argv[1]
    friend_count = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    universe = int(sys.argv[3]) if len(sys.argv) > 3 else UNIVERSE
    exponent = float(sys.argv[4]) if len(sys.argv) > 4 else ZIPF_EXPONENT
    rng = random.Random(SEED)
    users = invent_names(rng, universe)
    cumulative = list(itertools.accumulate(1.0 / (rank + 1) ** exponent
                                           for rank in range(len(users))))
    total_weight = cumulative[-1]

    def popular_user():
        return users[bisect.bisect(cumulative, rng.random() * total_weight)]

    def distinct_users(count, owner):
        chosen = set()
        while len(chosen) < count:
            chosen.add(popular_user())
        chosen.discard(owner)
        return sorted(chosen)

    distinct = friend_count - int(friend_count * DUPLICATE_SHARE)
    friends = rng.sample(users[:50_000], distinct)
    entries = friends + rng.sample(friends, friend_count - distinct)
    rng.shuffle(entries)

    os.makedirs(out, exist_ok=True)
    for name in os.listdir(out):
        if name.startswith("friends_") and name.endswith(".txt"):
            os.remove(os.path.join(out, name))

    def write(user, reads, read_by):
        lines = ["# Note: synthetic friend data for the kinreaders benchmark"]
        lines += ["> " + name for name in reads]
        lines += ["< " + name for name in read_by]
        with open(os.path.join(out, "friends_%s.txt" % user), "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode("ascii"))

    write(SUBJECT, entries, [])
    # Log-normal sizes with mean MEAN_LINES: most documents are a few hundred lines, a
    # few run to many thousands.
    sigma = 1.0
    mu = math.log(MEAN_LINES) - sigma * sigma / 2
    for friend in friends:
        size = max(2, int(rng.lognormvariate(mu, sigma)))
        share = rng.uniform(0.3, 0.7)
        write(friend, distinct_users(int(size * share), friend),
              distinct_users(size - int(size * share), friend))
    print(SUBJECT)


if __name__ == "__main__":
    main()
